# Every target of ours calls sentrel_warnings(); third-party headers stay system headers.
function(sentrel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                           -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
                           -Woverloaded-virtual -Wimplicit-fallthrough)
    if(SENTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
