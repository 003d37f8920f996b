# The tests of tsummary. Included from the top-level CMakeLists.txt after the
# targets are defined.
#
#   -DBUILD_TESTING=OFF or -DTSUMMARY_TESTS=OFF   no tests
#   -DTSUMMARY_TESTS=AUTO (default)                tests when GoogleTest is
#                                                  found, else the tool alone
#   -DTSUMMARY_TESTS=ON                            GoogleTest is required
#   -DTSUMMARY_LONG_TESTS=ON                       also the long sweeps, which
#                                                  carry the CTest label "long"
#
# The end-to-end tests carry the CTest label "end-to-end". Which binary
# they run, and through what: cmake/tool_under_test.cmake.
#
# Without tests no test is registered at all, so that
# "ctest --no-tests=error" fails instead of passing on nothing.

if(NOT BUILD_TESTING OR NOT TSUMMARY_TESTS)
  return()
endif()
if(TSUMMARY_TESTS STREQUAL "AUTO")
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(WARNING
      "GoogleTest not found (Debian package libgtest-dev): building the tool "
      "without its tests. tools/install-build-deps installs it.")
    return()
  endif()
else()
  find_package(GTest REQUIRED)
endif()
find_package(Threads REQUIRED)

enable_testing()
include(GoogleTest)

add_executable(summary_tests
  src/summary/aligned_buffer_test.cc
  src/summary/byte_mask_test.cc
  src/summary/byte_word_test.cc
  src/summary/comment_line_test.cc
  src/summary/digit_run_test.cc
  src/summary/exchange_settlement_test.cc
  src/summary/fields_test.cc
  src/summary/grammar_test.cc
  src/summary/line_end_converter_test.cc
  src/summary/line_splitter_test.cc
  src/summary/memory_reserve_test.cc
  src/summary/pass_failure_test.cc
  src/summary/passes_test.cc
  src/summary/plain_rows_test.cc
  src/summary/read_part_test.cc
  src/summary/row_values_reader_test.cc
  src/summary/summary_block_test.cc
  src/summary/summary_pass_test.cc
  src/summary/summary_state_test.cc
  src/summary/temporary_name_test.cc
  src/summary/time_reader_test.cc
  ${TSUMMARY_PLATFORM_TESTS}
)
target_link_libraries(summary_tests PRIVATE summary GTest::gtest_main)
gtest_discover_tests(summary_tests)

# The end-to-end tests start the tool as a separate process, on this
# machine: in a cross build they are not built here, but by a native build
# pointed at this one's tool (see cmake/tool_under_test.cmake).
if(CMAKE_CROSSCOMPILING)
  include(cmake/tool_under_test.cmake)
else()
  add_library(tool_test_support STATIC
    tests/fault_fixture.cc
    tests/sshfs_mount.cc
    tests/syscall_trace.cc
    tests/tool_runner.cc
  )
  target_link_libraries(tool_test_support PUBLIC GTest::gtest Threads::Threads)
  # What the tool was built to do decides which of its promises can be
  # tested: tool_under_test.cmake gives the tests what it was built with.
  target_include_directories(tool_test_support PUBLIC src)
  include(cmake/tool_under_test.cmake)

  # Preloaded into the tool's process by the tests of memory running out on
  # threads and by the allocation sweeps; the tool itself is never linked
  # with it.
  add_library(failing_allocator SHARED tests/failing_allocator.cc)
  target_link_libraries(failing_allocator PRIVATE ${CMAKE_DL_LIBS})

  add_executable(tool_tests
    tests/concurrent_changes_test.cc
    tests/faults_test.cc
    tests/many_files_test.cc
    tests/moving_paths_test.cc
    tests/memory_test.cc
    tests/other_users_test.cc
    tests/reading_threads_test.cc
    tests/tool_test.cc
  )
  target_link_libraries(tool_tests PRIVATE tool_test_support GTest::gtest_main)
  target_compile_definitions(tool_tests PRIVATE
    FAILING_ALLOCATOR="$<TARGET_FILE:failing_allocator>")
  add_dependencies(tool_tests failing_allocator)
  gtest_discover_tests(tool_tests PROPERTIES LABELS end-to-end)

  if(TSUMMARY_LONG_TESTS)
    # Where the memory-limit sweeps start: the least memory a program of the
    # tool's kind starts in.
    add_executable(empty_program tests/empty_program.cc)

    add_executable(tool_long_tests
      tests/allocation_sweep_test.cc
      tests/failure_sweep.cc
      tests/long_sweeps_test.cc
      tests/memory_limits_test.cc
      tests/syscall_failures.cc
      tests/syscall_sweep_test.cc
    )
    target_link_libraries(tool_long_tests PRIVATE tool_test_support GTest::gtest_main)
    target_compile_definitions(tool_long_tests PRIVATE
      FAILING_ALLOCATOR="$<TARGET_FILE:failing_allocator>"
      EMPTY_PROGRAM="$<TARGET_FILE:empty_program>")
    add_dependencies(tool_long_tests failing_allocator empty_program)
    gtest_discover_tests(tool_long_tests PROPERTIES LABELS long)
  endif()
endif()

# The manual page must format without a single warning.
find_program(TSUMMARY_GROFF groff)
if(TSUMMARY_GROFF)
  add_test(NAME manual_page_renders
           COMMAND "${CMAKE_COMMAND}"
                   "-DGROFF=${TSUMMARY_GROFF}"
                   "-DPAGE=${TSUMMARY_MANUAL_PAGE}"
                   -P "${PROJECT_SOURCE_DIR}/cmake/check_manual_page.cmake")
else()
  message(STATUS "groff not found: the manual page check is not run")
endif()
