# Writes a text file for Windows, whose editors expect CR LF line ends:
# either a text file as it is, or the manual page formatted as plain text.
# Usage:
#   cmake -DINPUT=README.md -DOUTPUT=README.txt -P windows_text.cmake
#   cmake -DGROFF=/usr/bin/groff -DPAGE=doc/tsummary.1 -DOUTPUT=tsummary.txt \
#         -P windows_text.cmake

if(NOT OUTPUT OR NOT (INPUT OR (GROFF AND PAGE)))
  message(FATAL_ERROR "usage: cmake -DINPUT=PATH|-DGROFF=PATH -DPAGE=PATH "
                      "-DOUTPUT=PATH -P ${CMAKE_CURRENT_LIST_FILE}")
endif()

if(PAGE)
  # 80 columns of UTF-8, with neither terminal escapes nor overstriking
  # for bold and underlined words: text any editor shows as it is.
  execute_process(
    COMMAND "${GROFF}" -man -Tutf8 -rLL=80n -P-cbou "${PAGE}"
    RESULT_VARIABLE status
    OUTPUT_VARIABLE text
    ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    message(FATAL_ERROR "groff ${PAGE}: exit status ${status}\n${errors}")
  endif()
else()
  file(READ "${INPUT}" text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
