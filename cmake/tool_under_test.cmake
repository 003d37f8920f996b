# Which tsummary the end-to-end tests run, and through what. Included by
# cmake/tests.cmake.
#
#   -DTSUMMARY_TOOL_UNDER_TEST=PATH      the binary the end-to-end tests run;
#                                        empty (the default): the one built
#                                        here
#   -DTSUMMARY_TOOL_LAUNCHER=PROGRAM;ARG...
#                                        the program, with its arguments,
#                                        that starts it, for a binary this
#                                        machine cannot run by itself (an
#                                        emulator); by default nothing, or in
#                                        a cross build the toolchain's
#                                        CMAKE_CROSSCOMPILING_EMULATOR
#   -DTSUMMARY_TOOL_DEFINITIONS=NAME=VALUE;...
#                                        what the binary's own build knew of
#                                        its system (the summary library's
#                                        TSUMMARY_HAVE_... definitions), which
#                                        decides which of its promises the
#                                        tests can hold it to; when not given,
#                                        this build's
#
# The end-to-end tests are a program of the machine that runs them, whatever
# machine the tool is built for: the same tables then run against every
# build of the tool, and what they do to the tool (limits, mounts, signals,
# other users) is done by this machine's kernel, not translated by an
# emulator. A cross build therefore builds no end-to-end tests itself; it
# writes BUILD/end-to-end.cmake, an initial cache that points a native build
# at its tool and its emulator:
#
#   cmake -S . -B build-e2e -C BUILD/end-to-end.cmake
#   cmake --build build-e2e --target tool_tests
#   ctest --test-dir build-e2e -L end-to-end
#
# Tests that cannot work through a launcher skip and say why.

set(TSUMMARY_TOOL_UNDER_TEST "" CACHE FILEPATH
    "The tsummary binary the end-to-end tests run (empty: the one built here)")
if(CMAKE_CROSSCOMPILING)
  set(tsummary_default_launcher "${CMAKE_CROSSCOMPILING_EMULATOR}")
else()
  set(tsummary_default_launcher "")
endif()
set(TSUMMARY_TOOL_LAUNCHER "${tsummary_default_launcher}" CACHE STRING
    "Program and arguments (a list) that start the tool under test, as an emulator does")

# The tests start the launcher with execve, which searches no PATH: its
# program is named by its full path.
set(tsummary_launcher "${TSUMMARY_TOOL_LAUNCHER}")
if(tsummary_launcher)
  list(GET tsummary_launcher 0 tsummary_launcher_program)
  if(NOT IS_ABSOLUTE "${tsummary_launcher_program}")
    find_program(tsummary_launcher_path "${tsummary_launcher_program}" NO_CACHE)
    if(NOT tsummary_launcher_path)
      message(FATAL_ERROR
        "TSUMMARY_TOOL_LAUNCHER: ${tsummary_launcher_program} not found "
        "(tools/install-build-deps cross installs qemu-user; windows, wine)")
    endif()
    list(REMOVE_AT tsummary_launcher 0)
    list(INSERT tsummary_launcher 0 "${tsummary_launcher_path}")
  endif()
endif()

if(CMAKE_CROSSCOMPILING)
  if(TSUMMARY_TOOL_UNDER_TEST)
    set(tsummary_tool "${TSUMMARY_TOOL_UNDER_TEST}")
  else()
    set(tsummary_tool "$<TARGET_FILE:tsummary>")
  endif()
  # A multi-configuration generator builds one tool per configuration.
  get_property(tsummary_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(tsummary_multi_config)
    set(tsummary_initial_cache "${PROJECT_BINARY_DIR}/end-to-end-$<CONFIG>.cmake")
  else()
    set(tsummary_initial_cache "${PROJECT_BINARY_DIR}/end-to-end.cmake")
  endif()
  file(GENERATE OUTPUT "${tsummary_initial_cache}" CONTENT
"# Written by tsummary's cross build: for a native build of the end-to-end
# tests that run this build's tool (cmake -C THIS_FILE).
set(TSUMMARY_TOOL_UNDER_TEST [==[${tsummary_tool}]==] CACHE FILEPATH \"\")
set(TSUMMARY_TOOL_LAUNCHER [==[${tsummary_launcher}]==] CACHE STRING \"\")
set(TSUMMARY_TOOL_DEFINITIONS [==[$<TARGET_PROPERTY:summary,INTERFACE_COMPILE_DEFINITIONS>]==]
    CACHE STRING \"\")
")
  message(STATUS "Cross build: the end-to-end tests are built natively; "
                 "cmake -C ${tsummary_initial_cache} points a native build at this tool")
  return()
endif()

if(TSUMMARY_TOOL_UNDER_TEST)
  get_filename_component(tsummary_tool "${TSUMMARY_TOOL_UNDER_TEST}" ABSOLUTE)
  if(NOT EXISTS "${tsummary_tool}")
    message(FATAL_ERROR "TSUMMARY_TOOL_UNDER_TEST: no file ${tsummary_tool}")
  endif()
  string(REPLACE "\\" "\\\\" tsummary_tool "${tsummary_tool}")
  string(REPLACE "\"" "\\\"" tsummary_tool "${tsummary_tool}")
  # A binary built elsewhere has no build beside it that sees many
  # processors: the tests that need one skip and say so.
  set(tsummary_many_processors_tool "")
else()
  set(tsummary_tool "$<TARGET_FILE:tsummary>")
  add_dependencies(tool_test_support tsummary)
  # The same tool with usableProcessors() answering 128, whatever the
  # machine: tests/many_processors.cc defines it, so that the summary
  # library's platform unit for it stays out of the link. The tests of what
  # must not grow with the processors run it too.
  add_executable(tsummary_many_processors src/driver/main.cc tests/many_processors.cc)
  target_link_libraries(tsummary_many_processors PRIVATE summary)
  add_dependencies(tool_test_support tsummary_many_processors)
  set(tsummary_many_processors_tool "$<TARGET_FILE:tsummary_many_processors>")
endif()
if(tsummary_launcher)
  string(REPLACE ";" " " tsummary_shown "${tsummary_launcher}")
  message(STATUS "The end-to-end tests start the tool through ${tsummary_shown}")
endif()

# The launcher reaches the tests as the words of a C++ initializer list,
# "word", "word", ..., quotes and backslashes escaped.
set(tsummary_launcher_words "")
foreach(word IN LISTS tsummary_launcher)
  string(REPLACE "\\" "\\\\" word "${word}")
  string(REPLACE "\"" "\\\"" word "${word}")
  list(APPEND tsummary_launcher_words "\"${word}\"")
endforeach()
list(JOIN tsummary_launcher_words ", " tsummary_launcher_words)

# A binary built elsewhere was built with what its own build found of its
# system, which a native build's checks cannot tell.
if(TSUMMARY_TOOL_UNDER_TEST AND DEFINED TSUMMARY_TOOL_DEFINITIONS)
  set(tsummary_tool_definitions ${TSUMMARY_TOOL_DEFINITIONS})
else()
  set(tsummary_tool_definitions $<TARGET_PROPERTY:summary,INTERFACE_COMPILE_DEFINITIONS>)
endif()

target_compile_definitions(tool_test_support PUBLIC
  ${tsummary_tool_definitions}
  "TSUMMARY_BINARY=\"${tsummary_tool}\""
  "TSUMMARY_MANY_PROCESSORS_BINARY=\"${tsummary_many_processors_tool}\""
  "TSUMMARY_LAUNCHER=${tsummary_launcher_words}")
