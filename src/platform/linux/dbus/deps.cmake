# D-Bus through sdbus-c++ 1.x: the screen locker, notifications and logind.
find_package(sdbus-c++ REQUIRED)
target_link_libraries(sentrel_linux PUBLIC SDBusCpp::sdbus-c++)
