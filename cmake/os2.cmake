# GIFLS.EXE for OS/2 1.x and later, from the same layers as every other system,
# on the OS/2 layer in os/os2/ and the 16-bit C library, built beside GIFLS.COM
# by the DOS toolchain: lld links it as an ELF file (os/os2/ne.ld), which
# tools/newexe.cc makes into an NE executable whose DOS stub is GIFLS.COM, so
# that one file runs on both systems.
file(GLOB os2_sources CONFIGURE_DEPENDS os/os2/*.cc os/libc16/*.cc)
gifls_layers(PREFIX gifls_os2 SIZES ${CMAKE_SOURCE_DIR}/os/os2
             WINDOW ${CMAKE_SOURCE_DIR}/find/window-serial.cc
             SYSTEM ${os2_sources} ${CMAKE_SOURCE_DIR}/os/any/path-drive.cc
                    ${CMAKE_SOURCE_DIR}/os/any/search16.cc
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

include(cmake/newexe.cmake)
set(os2_exe ${CMAKE_CURRENT_BINARY_DIR}/GIFLS.EXE)
gifls_newexe(gifls_os2 gifls ${os2_exe})

# The zip: GIFLS.EXE, README.TXT (for OS/2 and DOS users) and LICENSE, the text
# files with CR LF line ends.
set(os2_dist ${CMAKE_CURRENT_BINARY_DIR}/dist-os2)
configure_file(os/os2/README.TXT ${os2_dist}/README.TXT @ONLY NEWLINE_STYLE DOS)
configure_file(LICENSE ${os2_dist}/LICENSE @ONLY NEWLINE_STYLE DOS)
set(os2_zip ${CMAKE_CURRENT_BINARY_DIR}/gifls-${PROJECT_VERSION}-os2.zip)
add_custom_command(OUTPUT ${os2_zip}
  COMMAND ${CMAKE_COMMAND} -E copy ${os2_exe} ${os2_dist}/GIFLS.EXE
  COMMAND ${CMAKE_COMMAND} -E chdir ${os2_dist} ${CMAKE_COMMAND} -E tar cf ${os2_zip}
          --format=zip GIFLS.EXE README.TXT LICENSE
  DEPENDS GIFLS_EXE ${os2_exe} ${os2_dist}/README.TXT ${os2_dist}/LICENSE
  COMMENT "Zipping GIFLS.EXE, README.TXT and LICENSE"
  VERBATIM)
add_custom_target(os2_zip ALL DEPENDS ${os2_zip})

if(GIFLS_TESTS)
  find_program(PYTHON3 python3 REQUIRED)
  add_test(NAME newexe_structure COMMAND ${PYTHON3} ${CMAKE_SOURCE_DIR}/tests/os2/newexe_check
           ${os2_exe} $<TARGET_FILE:gifls_os2> $<TARGET_FILE:gifls> ${GIFLS_NEWEXE})
endif()
