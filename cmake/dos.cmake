# GIFLS.COM for DOS, from the same layers as every other system, on the DOS
# layer in os/dos/: no threads, so the window is the serial one. Its tests run
# it under DOSBox.
include(cmake/layers.cmake)
# Optimised for size first (-Oz, after the build type's -Os): the few small
# routines that a file's line runs through are made inline where they are
# called (always_inline), so that the program is small and a line takes few
# instructions all the same.
add_compile_options(-Oz)
add_link_options(-Oz)
file(GLOB dos_sources CONFIGURE_DEPENDS os/dos/*.cc os/libc16/*.cc)
# Paths are spelt as on Windows: '\' and '/' separate, and a drive may lead.
gifls_layers(SIZES ${CMAKE_SOURCE_DIR}/os/dos WINDOW ${CMAKE_SOURCE_DIR}/find/window-serial.cc
             SYSTEM ${dos_sources} ${CMAKE_SOURCE_DIR}/os/any/path-drive.cc
                    ${CMAKE_SOURCE_DIR}/os/any/search16.cc
                    ${CMAKE_SOURCE_DIR}/os/any/name_bytes.cc
             SYSTEM_INCLUDES ${CMAKE_SOURCE_DIR}/os/dos ${CMAKE_SOURCE_DIR}/os/libc16)
add_executable(gifls search/gifls.cc)
target_link_libraries(gifls PRIVATE gifls_core)
# --version tells the version set in CMakeLists.txt.
target_compile_definitions(gifls PRIVATE GIFLS_VERSION="${PROJECT_VERSION}")
set(dos_script ${CMAKE_SOURCE_DIR}/os/dos/com.ld)
target_link_options(gifls PRIVATE -Wl,-T,${dos_script} -Wl,--oformat=binary
                    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/GIFLS.MAP)
set_target_properties(gifls PROPERTIES OUTPUT_NAME GIFLS SUFFIX .COM LINK_DEPENDS ${dos_script})
# A .COM file holds at most 64 KiB less the prefix and the stack; this one is kept
# to 20,000 bytes, a little above the 19,940 it takes with its line handed to the
# output whole, so that it does not grow back unseen.
add_custom_command(TARGET gifls POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:gifls> -DMAX=20000
          -P ${CMAKE_SOURCE_DIR}/cmake/check-size.cmake
  VERBATIM)

include(cmake/os2.cmake)

# The zip: GIFLS.COM, README.TXT and LICENSE, the text files with DOS's line ends.
set(dos_dist ${CMAKE_CURRENT_BINARY_DIR}/dist)
configure_file(os/dos/README.TXT ${dos_dist}/README.TXT @ONLY NEWLINE_STYLE DOS)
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
           ${CMAKE_SOURCE_DIR}/tests/dos/run $<TARGET_FILE:gifls> ${DOSBOX} ${os2_exe})
  set_tests_properties(dosbox PROPERTIES TIMEOUT 300)
endif()
