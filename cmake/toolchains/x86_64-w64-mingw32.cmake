# 64-bit Windows, built with Debian's MinGW-w64 compilers (package
# g++-mingw-w64-x86-64-posix: the variant whose C++ library has threads)
# and run here under wine:
#
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
#
# Windows builds of other libraries (GoogleTest, for the unit tests) are
# found when their install prefixes are given as find roots too:
#   -DCMAKE_FIND_ROOT_PATH=/path/to/prefix
# Nothing of the build machine's own libraries is ever found.
#
# CTest runs the test programs, and GoogleTest's discovery of the tests in
# them, through wine. Wine keeps its state in a prefix, $WINEPREFIX or
# ~/.wine, made on its first run (about ten seconds); WINEDEBUG=-all
# silences wine's own messages. Start wine's server before CTest
# (wineserver -p, then wineserver -k when done): a server started by a test
# keeps the test's output open until it leaves, seconds later.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tsummary_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER "${tsummary_triplet}-gcc-posix")
set(CMAKE_CXX_COMPILER "${tsummary_triplet}-g++-posix")
set(CMAKE_RC_COMPILER "${tsummary_triplet}-windres")

set(tsummary_sysroot "/usr/${tsummary_triplet}")
if(NOT tsummary_sysroot IN_LIST CMAKE_FIND_ROOT_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${tsummary_sysroot}")
endif()
# Programs (wine, groff, gzip) run on the build machine; libraries, headers
# and packages must be Windows'.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(tsummary_wine wine)
if(tsummary_wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${tsummary_wine}")
endif()
