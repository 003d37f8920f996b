# 64-bit ARM Linux (Debian arm64), little-endian. See debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(tsummary_triplet aarch64-linux-gnu)
set(tsummary_loader ld-linux-aarch64.so.1)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
