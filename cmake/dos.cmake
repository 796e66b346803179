# GIFLS.COM for DOS, from the same search/, probe/ and util/ sources as every
# other system, on the DOS layer in platform/dos/: no threads, so the window is
# the serial one. Its tests run it under DOSBox.
file(GLOB core_sources CONFIGURE_DEPENDS search/*.cc probe/*.cc util/*.cc)
file(GLOB dos_sources CONFIGURE_DEPENDS platform/dos/*.cc)
# Paths are spelt as on Windows: '\' and '/' separate, and a drive may lead.
add_executable(gifls ${core_sources} ${dos_sources} platform/dosfind.cc platform/path-win32.cc
                     platform/window-serial.cc)
target_include_directories(gifls PRIVATE platform platform/dos probe search util)
# --version tells the version set in CMakeLists.txt.
target_compile_definitions(gifls PRIVATE GIFLS_VERSION="${PROJECT_VERSION}")
set(dos_script ${CMAKE_SOURCE_DIR}/platform/dos/com.ld)
target_link_options(gifls PRIVATE -Wl,-T,${dos_script} -Wl,--oformat=binary
                    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/GIFLS.MAP)
set_target_properties(gifls PROPERTIES OUTPUT_NAME GIFLS SUFFIX .COM LINK_DEPENDS ${dos_script})
# A .COM file holds at most 64 KiB less the prefix and the stack; this one is kept
# to half of that.
add_custom_command(TARGET gifls POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:gifls> -DMAX=32768
          -P ${CMAKE_SOURCE_DIR}/cmake/check-size.cmake
  VERBATIM)

# The zip: GIFLS.COM, README.TXT and LICENSE, the text files with DOS's line ends.
set(dos_dist ${CMAKE_CURRENT_BINARY_DIR}/dist)
configure_file(platform/dos/README.TXT ${dos_dist}/README.TXT @ONLY NEWLINE_STYLE DOS)
configure_file(LICENSE ${dos_dist}/LICENSE @ONLY NEWLINE_STYLE DOS)
set(dos_zip ${CMAKE_CURRENT_BINARY_DIR}/gifls-${PROJECT_VERSION}-dos.zip)
add_custom_command(OUTPUT ${dos_zip}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:gifls> ${dos_dist}/GIFLS.COM
  COMMAND ${CMAKE_COMMAND} -E chdir ${dos_dist} ${CMAKE_COMMAND} -E tar cf ${dos_zip}
          --format=zip GIFLS.COM README.TXT LICENSE
  DEPENDS gifls ${dos_dist}/README.TXT ${dos_dist}/LICENSE
  COMMENT "Zipping GIFLS.COM, README.TXT and LICENSE"
  VERBATIM)
add_custom_target(dos_zip ALL DEPENDS ${dos_zip})

if(GIFLS_TESTS)
  enable_testing()
  find_program(DOSBOX dosbox REQUIRED)
  find_program(PYTHON3 python3 REQUIRED)
  add_test(NAME dosbox COMMAND ${CMAKE_COMMAND} -E env GIFLS_VERSION=${PROJECT_VERSION} ${PYTHON3}
           ${CMAKE_SOURCE_DIR}/tests/dos/run $<TARGET_FILE:gifls> ${DOSBOX})
  set_tests_properties(dosbox PROPERTIES TIMEOUT 300)
endif()
