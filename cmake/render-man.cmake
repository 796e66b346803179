# Renders the manual page IN as plain text in OUT, with groff GROFF: no bold,
# underline or escape sequences, for a reader on any system.
execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${IN}
                OUTPUT_FILE ${OUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "groff could not render ${IN}")
endif()
