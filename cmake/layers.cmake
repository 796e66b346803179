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
# gifls_layers(SIZES dir WINDOW source SYSTEM sources... [SYSTEM_INCLUDES dirs...])
# makes them, and gifls_core, an interface library of all their objects and
# include directories, for the program and the tests.
function(gifls_layers)
  cmake_parse_arguments(L "" "SIZES;WINDOW" "SYSTEM;SYSTEM_INCLUDES" ${ARGN})
  set(top ${PROJECT_SOURCE_DIR})

  add_library(gifls_util OBJECT ${top}/util/civil.cc ${top}/util/fshut.cc ${top}/util/give_text.cc
              ${top}/util/put_field.cc ${top}/util/put_number.cc ${top}/util/utf8_len.cc
              ${top}/util/warn_errno.cc)
  target_include_directories(gifls_util PUBLIC ${top}/util)

  add_library(gifls_os INTERFACE)
  target_include_directories(gifls_os INTERFACE ${top}/os ${L_SIZES})

  add_library(gifls_system OBJECT ${L_SYSTEM})
  target_include_directories(gifls_system PRIVATE ${L_SYSTEM_INCLUDES})
  target_link_libraries(gifls_system PUBLIC gifls_os gifls_util)

  add_library(gifls_line OBJECT ${top}/line/format_columns.cc ${top}/line/format_header.cc
              ${top}/line/format_json.cc ${top}/line/get_word.cc)
  target_include_directories(gifls_line PUBLIC ${top}/line)
  target_link_libraries(gifls_line PUBLIC gifls_os gifls_util)

  add_library(gifls_find OBJECT ${top}/find/dosfind.cc ${top}/find/finish_line.cc
              ${top}/find/growth.cc ${L_WINDOW})
  target_include_directories(gifls_find PUBLIC ${top}/find)
  target_link_libraries(gifls_find PUBLIC gifls_line)

  add_library(gifls_probe OBJECT ${top}/probe/show_header.cc)
  target_include_directories(gifls_probe PUBLIC ${top}/probe)
  target_link_libraries(gifls_probe PUBLIC gifls_find)

  add_library(gifls_search OBJECT ${top}/search/options.cc ${top}/search/show_entry.cc
              ${top}/search/show_json.cc)
  target_include_directories(gifls_search PUBLIC ${top}/search)
  target_link_libraries(gifls_search PUBLIC gifls_probe)

  add_library(gifls_core INTERFACE)
  foreach(layer util system line find probe search)
    target_sources(gifls_core INTERFACE $<TARGET_OBJECTS:gifls_${layer}>)
  endforeach()
  target_link_libraries(gifls_core INTERFACE gifls_search gifls_system)
endfunction()
