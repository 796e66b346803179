# Renders the manual page IN as plain text in OUT, with groff GROFF: no bold,
# underline or escape sequences, lines ending in CR LF, for a reader on Windows.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN}
                OUTPUT_FILE ${OUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff could not render ${IN}")
endif()
file(READ ${OUT} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
