# newexe, the host tool that makes GIFLS.EXE (tools/newexe.cc). The DOS build is
# a cross build, whose compiler makes 16-bit code, so the tool is built here by
# the host's own C++ compiler, through a command of its own.
find_program(GIFLS_HOST_CXX NAMES c++ g++ clang++ REQUIRED)
set(newexe_flags -std=c++17 -O2 -Wall -Wextra -Wpedantic)
if(GIFLS_WERROR)
  list(APPEND newexe_flags -Werror)
endif()
set(GIFLS_NEWEXE ${CMAKE_CURRENT_BINARY_DIR}/newexe)
add_custom_command(OUTPUT ${GIFLS_NEWEXE}
  COMMAND ${GIFLS_HOST_CXX} ${newexe_flags} -o ${GIFLS_NEWEXE}
          ${CMAKE_SOURCE_DIR}/tools/newexe.cc
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/newexe.cc
  COMMENT "Building newexe with the host's compiler"
  VERBATIM)
add_custom_target(newexe_host DEPENDS ${GIFLS_NEWEXE})

# Makes OUTPUT, an NE executable for OS/2 1.x, from the ELF file that the target
# ELF_TARGET links with os/os2/ne.ld; its DOS stub is the .COM file of the target
# COM_TARGET. A target named after OUTPUT's file (GIFLS_EXE for GIFLS.EXE), built
# by default, stands for it. tests/os2/newexe_check checks what it makes:
#   newexe_check OUTPUT ELF_FILE COM_FILE ${GIFLS_NEWEXE}
function(gifls_newexe ELF_TARGET COM_TARGET OUTPUT)
  get_filename_component(name ${OUTPUT} NAME)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_command(OUTPUT ${OUTPUT}
    COMMAND ${GIFLS_NEWEXE} $<TARGET_FILE:${ELF_TARGET}> $<TARGET_FILE:${COM_TARGET}> ${OUTPUT}
    DEPENDS ${GIFLS_NEWEXE} newexe_host ${ELF_TARGET} ${COM_TARGET}
    COMMENT "Making ${name}, its DOS stub ${COM_TARGET}'s program"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${OUTPUT})
endfunction()
