# Fails when groff reports anything at all about the manual page, or fails.
# Usage: cmake -DGROFF=/usr/bin/groff -DPAGE=doc/tsummary.1 -P check_manual_page.cmake
#
# Two runs: groff's general check with every warning on, and the same while
# formatting for an 80-column UTF-8 terminal, as "man" does, where problems
# with line breaking show up.

if(NOT GROFF OR NOT PAGE)
  message(FATAL_ERROR
          "usage: cmake -DGROFF=PATH -DPAGE=PATH -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

function(check_quiet)
  execute_process(
    COMMAND "${GROFF}" ${ARGN} "${PAGE}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output)
  string(JOIN " " shown groff ${ARGN} "${PAGE}")
  if(NOT status EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "${shown}: exit status ${status}\n${output}")
  endif()
  message(STATUS "${shown}: no warnings")
endfunction()

check_quiet(-man -ww -z)
check_quiet(-man -ww -z -Tutf8 -rLL=80n)
