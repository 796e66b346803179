# The program's layers, bottom up, each an object library on include directories
# of its own, so that a layer includes only itself and the layers below it:
#   util     the C library's helpers; nothing of the program
#   os       system.h, what each system writes, and the system's sizes
#   system   one system's primitives (os/posix, os/windows, os/dos, os/any)
#   line     the entry line's text, pure formatting
#   find     the search calls and the window they read ahead into
#   probe    the header probe
#   search   the entry line's printing (the driver, gifls.cc, is the program's)
#
# gifls_layers(SIZES dir WINDOW source SYSTEM sources... [SYSTEM_INCLUDES dirs...]
#              [PREFIX name])
# makes them, and gifls_core, an interface library of all their objects and
# include directories, for the program and the tests; with PREFIX, name_core and
# name_util and so on, for a second system built beside the first (OS/2's beside DOS's).
function(gifls_layers)
  cmake_parse_arguments(L "" "SIZES;WINDOW;PREFIX" "SYSTEM;SYSTEM_INCLUDES" ${ARGN})
  set(p gifls)
  if(L_PREFIX)
    set(p ${L_PREFIX})
  endif()
  set(top ${PROJECT_SOURCE_DIR})

  add_library(${p}_util OBJECT ${top}/util/civil.cc ${top}/util/fshut.cc ${top}/util/give_text.cc
              ${top}/util/put_number.cc ${top}/util/utf8_len.cc ${top}/util/warn_errno.cc)
  target_include_directories(${p}_util PUBLIC ${top}/util)

  add_library(${p}_os INTERFACE)
  target_include_directories(${p}_os INTERFACE ${top}/os ${L_SIZES})

  add_library(${p}_system OBJECT ${L_SYSTEM})
  target_include_directories(${p}_system PRIVATE ${L_SYSTEM_INCLUDES})
  target_link_libraries(${p}_system PUBLIC ${p}_os ${p}_util)

  add_library(${p}_line OBJECT ${top}/line/format_columns.cc ${top}/line/format_header.cc
              ${top}/line/format_json.cc ${top}/line/get_word.cc)
  target_include_directories(${p}_line PUBLIC ${top}/line)
  target_link_libraries(${p}_line PUBLIC ${p}_os ${p}_util)

  add_library(${p}_find OBJECT ${top}/find/dosfind.cc ${top}/find/finish_line.cc
              ${top}/find/growth.cc ${L_WINDOW})
  target_include_directories(${p}_find PUBLIC ${top}/find)
  target_link_libraries(${p}_find PUBLIC ${p}_line)

  add_library(${p}_probe OBJECT ${top}/probe/show_header.cc)
  target_include_directories(${p}_probe PUBLIC ${top}/probe)
  target_link_libraries(${p}_probe PUBLIC ${p}_find)

  add_library(${p}_search OBJECT ${top}/search/options.cc ${top}/search/show_entry.cc
              ${top}/search/show_json.cc)
  target_include_directories(${p}_search PUBLIC ${top}/search)
  target_link_libraries(${p}_search PUBLIC ${p}_probe)

  add_library(${p}_core INTERFACE)
  foreach(layer util system line find probe search)
    target_sources(${p}_core INTERFACE $<TARGET_OBJECTS:${p}_${layer}>)
  endforeach()
  target_link_libraries(${p}_core INTERFACE ${p}_search ${p}_system)
endfunction()
