# Writes the man page of one sehost command from its --help, at build time, so that the page
# says what the built program says. Run with -DSEHOST=... -DCOMMAND=... (empty: sehost itself)
# -DVERSION=... -DOUTPUT=...
if(COMMAND)
  execute_process(COMMAND "${SEHOST}" ${COMMAND} --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  set(name "sehost-${COMMAND}")
else()
  execute_process(COMMAND "${SEHOST}" --help OUTPUT_VARIABLE help RESULT_VARIABLE failed)
  set(name "sehost")
endif()
if(failed)
  message(FATAL_ERROR "${SEHOST} ${COMMAND} --help failed")
endif()
string(REGEX MATCH "^[^\n]*" summary "${help}")
string(TOUPPER "${name}" title)
# roff reads a backslash as an escape and a line starting with '.' or "'" as a request.
string(REPLACE "\\" "\\e" help "${help}")
string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
string(REPLACE "-" "\\-" summary "${summary}")
file(WRITE "${OUTPUT}" ".TH ${title} 1 \"\" \"sehost ${VERSION}\" \"User Commands\"
.SH NAME
${name} \\- ${summary}
.SH DESCRIPTION
.nf
${help}.fi
.SH SEE ALSO
sehost(1), sehost-info(1), sehost-render(1), sehost-validate(1), sehost-new(1), sehost-patch(1)
")
