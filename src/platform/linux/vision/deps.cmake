# Face detection and landmarks: Debian's dlib (libdlib-dev) and its 68-point landmark model
# (libdlib-data). Only the files of this folder include dlib's headers.
find_package(dlib REQUIRED)
target_link_libraries(sentrel_linux PRIVATE dlib::dlib)

# dlib's detector and predictor are header templates instantiated in this folder's files;
# unoptimized they run tens of times slower, which makes even debug builds unusable.
file(GLOB SENTREL_DLIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set_source_files_properties(${SENTREL_DLIB_SOURCES} PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O2>")
