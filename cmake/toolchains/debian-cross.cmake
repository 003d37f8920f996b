# What every Debian cross toolchain here shares: Debian's cross compilers
# (package g++-TRIPLET), the target's libraries from its libc6-dev-ARCH-cross
# under /usr/TRIPLET, and qemu-user to run what is built. Included by the
# per-target files beside this one, which set CMAKE_SYSTEM_PROCESSOR,
# tsummary_triplet (the target's GNU triplet) and tsummary_loader (the file
# name of its dynamic loader).
#
# A target's own builds of other libraries (GoogleTest, say) are found when
# their install prefixes are given as find roots too:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
#         -DCMAKE_FIND_ROOT_PATH=/path/to/prefix ...
# Nothing of the build machine's own libraries or packages is ever found:
# a host GoogleTest linked into a target program would fail only at link
# time, or worse, not at all until it runs.

set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER "${tsummary_triplet}-gcc")
set(CMAKE_CXX_COMPILER "${tsummary_triplet}-g++")

set(tsummary_sysroot "/usr/${tsummary_triplet}")
if(NOT tsummary_sysroot IN_LIST CMAKE_FIND_ROOT_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${tsummary_sysroot}")
endif()
# Programs (the emulator, groff, gzip) run on the build machine; libraries,
# headers and packages must be the target's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Without binfmt_misc a foreign program runs only when started through its
# emulator. CTest runs every test program, and GoogleTest's discovery of the
# tests in it, through this.
#
# The emulator starts the target's dynamic loader, which loads the program
# from the target's libraries. The shorter "qemu-ARCH -L /usr/TRIPLET"
# would not do: -L makes the emulator look up every absolute name under
# /usr/TRIPLET first, "/" included, so a program that walks a path from "/"
# one directory at a time, as tsummary does, lands in the target's library
# tree and finds nothing there.
string(REGEX REPLACE "-.*" "" tsummary_qemu_arch "${tsummary_triplet}")
set(CMAKE_CROSSCOMPILING_EMULATOR
    "qemu-${tsummary_qemu_arch}"
    "${tsummary_sysroot}/lib/${tsummary_loader}"
    --library-path "${tsummary_sysroot}/lib")
