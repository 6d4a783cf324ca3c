# Debian's hardening flags (`DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags`): the stack
# protector, FORTIFY_SOURCE's checked string and memory functions, format-string checks,
# stack-clash protection, and a read-only relocation table bound at start (relro, now). They
# apply to what goes into the installed binary, in Release builds without sanitizers (which
# bring checks of their own and do not mix with FORTIFY).
function(sentrel_hardening target)
    if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR NOT SENTREL_SANITIZE STREQUAL "")
        return()
    endif()
    target_compile_options(${target} PRIVATE -fstack-protector-strong -fstack-clash-protection
                           -Wformat -Werror=format-security)
    target_compile_definitions(${target} PRIVATE _FORTIFY_SOURCE=2)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|amd64|i.86")
        target_compile_options(${target} PRIVATE -fcf-protection)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
endfunction()
