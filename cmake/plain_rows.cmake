# Which plain-row reading the tool has (src/summary/plain_row_paths.h),
# decided here alone:
#
#   x86-64, GCC or Clang (MinGW-w64 too)   SSE2, which every x86-64 processor
#                                          has, so nothing is asked of it
#   anything else                          the portable reading
#
# The portable reading is in every build (plain_rows.cc), for the tests.

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$"
   AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_sources(summary PRIVATE src/summary/x86/plain_rows_sse2.cc)
  set(tsummary_plain_rows "SSE2")
else()
  target_sources(summary PRIVATE src/summary/plain_row_paths_portable.cc)
  set(tsummary_plain_rows "portable")
endif()
message(STATUS "tsummary plain-row reading: ${tsummary_plain_rows}")
