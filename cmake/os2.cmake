# GIFLS.EXE for OS/2 1.x and later, from the same layers as every other system,
# on the OS/2 layer in os/os2/ and the 16-bit C library, built beside GIFLS.COM
# by the DOS toolchain: lld links it as an ELF file (os/os2/ne.ld), which
# tools/newexe.cc makes into an NE executable whose DOS stub is GIFLS.COM, so
# that one file runs on both systems.
file(GLOB os2_sources CONFIGURE_DEPENDS os/os2/*.cc os/libc16/*.cc)
gifls_layers(PREFIX gifls_os2 SIZES ${CMAKE_SOURCE_DIR}/os/os2
             WINDOW ${CMAKE_SOURCE_DIR}/find/window-serial.cc
             SYSTEM ${os2_sources} ${CMAKE_SOURCE_DIR}/os/any/path-drive.cc
                    ${CMAKE_SOURCE_DIR}/os/any/name_bytes.cc
             SYSTEM_INCLUDES ${CMAKE_SOURCE_DIR}/os/os2 ${CMAKE_SOURCE_DIR}/os/libc16)
add_executable(gifls_os2 search/gifls.cc)
target_link_libraries(gifls_os2 PRIVATE gifls_os2_core)
target_compile_definitions(gifls_os2 PRIVATE GIFLS_VERSION="${PROJECT_VERSION}")
set(os2_script ${CMAKE_SOURCE_DIR}/os/os2/ne.ld)
# Code and data each begin at offset 0 of a segment of their own.
target_link_options(gifls_os2 PRIVATE -Wl,-T,${os2_script} -Wl,--no-check-sections
                    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/GIFLS-OS2.MAP)
set_target_properties(gifls_os2 PROPERTIES OUTPUT_NAME GIFLS-OS2 SUFFIX .ELF
                      LINK_DEPENDS ${os2_script})
