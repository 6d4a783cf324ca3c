# Every target of ours calls sentrel_warnings(); third-party headers stay system headers.
function(sentrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
                           -Woverloaded-virtual -Wimplicit-fallthrough)
    # g++ 12 reports impossible overlaps in inlined std::string concatenation at -O3 (GCC bug
    # 105329); the warning says nothing about our code there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
    if(SENTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
