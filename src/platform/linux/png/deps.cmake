# PNG encoding of screenshots.
find_package(PNG REQUIRED)
target_link_libraries(sentrel_linux PUBLIC PNG::PNG)
