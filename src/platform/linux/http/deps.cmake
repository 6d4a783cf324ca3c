# The webhook's HTTPS client.
find_package(CURL REQUIRED)
target_link_libraries(sentrel_linux PUBLIC CURL::libcurl)
