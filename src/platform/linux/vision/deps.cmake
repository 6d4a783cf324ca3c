# Face detection and landmarks: Debian's dlib (libdlib-dev) and its 68-point landmark model
# (libdlib-data). Only the files of this folder include dlib's headers.
find_package(dlib REQUIRED)
target_link_libraries(sentrel_linux PRIVATE dlib::dlib)

# dlib's detector and predictor are header templates instantiated in this folder's files;
# unoptimized they run tens of times slower, which makes even debug builds unusable.
file(GLOB SENTREL_DLIB_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
set_source_files_properties(${SENTREL_DLIB_SOURCES} PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:Debug>:-O2>")

# The face scanner is built once per instruction set (HogScan.ipp): for the x86-64 baseline and
# for AVX2 with FMA, chosen at run time. Each build is merged into one relocatable object without
# section groups, and every symbol in it but its three entry points is made local: otherwise the
# linker would keep one copy of each dlib template for both builds, and the baseline build could
# end up running AVX2 code.
foreach(build baseline avx2)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/hog_scan_${build}.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT
         "#define SENTREL_HOG_BUILD ${build}\n#include \"platform/linux/vision/HogScan.ipp\"\n")
    add_library(sentrel_hog_${build} OBJECT ${stub})
    target_include_directories(sentrel_hog_${build} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(sentrel_hog_${build} PRIVATE dlib::dlib)
    # Static locals of inline functions would otherwise stay global (GNU unique symbols).
    target_compile_options(sentrel_hog_${build} PRIVATE -fvisibility=hidden -fno-gnu-unique
                           -fvisibility-inlines-hidden $<$<CONFIG:Debug>:-O2>)
    if(build STREQUAL "avx2")
        target_compile_options(sentrel_hog_${build} PRIVATE -mavx2 -mfma)
    endif()
    # The scanner is dlib's code, as uninstrumented as its library: under the sanitizers an
    # instrumented scan of a whole frame takes seconds, which the frame-gap rule reads as a
    # stalled camera, so monitoring under test could never declare an absence.
    if(SENTREL_SANITIZE)
        target_compile_options(sentrel_hog_${build} PRIVATE -fno-sanitize=all)
    endif()
    sentrel_warnings(sentrel_hog_${build})

    set(isolated ${CMAKE_CURRENT_BINARY_DIR}/hog_scan_${build}_isolated.o)
    add_custom_command(
        OUTPUT ${isolated}
        COMMAND ${CMAKE_LINKER} -r --force-group-allocation -o ${isolated}.merged
                $<TARGET_OBJECTS:sentrel_hog_${build}>
        COMMAND ${CMAKE_OBJCOPY} --keep-global-symbol=sentrel_hog_create_${build}
                --keep-global-symbol=sentrel_hog_destroy_${build}
                --keep-global-symbol=sentrel_hog_scan_${build} ${isolated}.merged ${isolated}
        DEPENDS sentrel_hog_${build} $<TARGET_OBJECTS:sentrel_hog_${build}>
        COMMAND_EXPAND_LISTS VERBATIM
        COMMENT "Isolating the ${build} build of the face scanner")
    set_source_files_properties(${isolated} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
    target_sources(sentrel_linux PRIVATE ${isolated})
endforeach()
