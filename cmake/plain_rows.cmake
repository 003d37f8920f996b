# The plain-row readers (src/summary/plain_row_paths.h) this build has. Each
# vector unit is compiled with the flags of its instruction set alone, so
# the rest of the tool still runs on any processor of the target; which of
# them may run is asked of the processor when the tool starts reading.
#
#   x86-64, GCC or Clang       SSE2, AVX2, AVX-512 (F, BW, VL)
#   x86-64, MinGW-w64          SSE2 only: its GCC does not align the stack
#                              for 32- and 64-byte spills, which then crash
#   any other processor        the portable reader alone

include(CheckCXXCompilerFlag)

set(tsummary_x86 OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|x64)$"
   AND CMAKE_SIZEOF_VOID_P EQUAL 8
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(tsummary_x86 ON)
endif()

set(tsummary_wide_vectors OFF)
if(tsummary_x86 AND NOT MINGW AND NOT WIN32)
  set(CMAKE_REQUIRED_QUIET ON)
  check_cxx_compiler_flag(-mavx2 TSUMMARY_HAVE_MAVX2)
  check_cxx_compiler_flag("-mavx512f -mavx512bw -mavx512vl" TSUMMARY_HAVE_MAVX512)
  unset(CMAKE_REQUIRED_QUIET)
  if(TSUMMARY_HAVE_MAVX2 AND TSUMMARY_HAVE_MAVX512)
    set(tsummary_wide_vectors ON)
  endif()
endif()

if(tsummary_wide_vectors)
  target_sources(summary PRIVATE
    src/summary/x86/plain_row_paths.cc
    src/summary/x86/plain_rows_sse2.cc
    src/summary/x86/plain_rows_avx2.cc
    src/summary/x86/plain_rows_avx512.cc
  )
  set_source_files_properties(src/summary/x86/plain_rows_avx2.cc
                              PROPERTIES COMPILE_OPTIONS "-mavx2")
  set_source_files_properties(src/summary/x86/plain_rows_avx512.cc
                              PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512vl")
  set(tsummary_plain_row_paths "portable, SSE2, AVX2, AVX-512")
elseif(tsummary_x86)
  target_sources(summary PRIVATE
    src/summary/x86/plain_row_paths_sse2.cc
    src/summary/x86/plain_rows_sse2.cc
  )
  set(tsummary_plain_row_paths "portable, SSE2")
else()
  target_sources(summary PRIVATE src/summary/plain_row_paths_portable.cc)
  set(tsummary_plain_row_paths "portable")
endif()
message(STATUS "tsummary plain-row readers: ${tsummary_plain_row_paths}")
