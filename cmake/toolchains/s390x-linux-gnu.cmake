# IBM Z Linux (Debian s390x): 64-bit and big-endian, so byte order mistakes
# in reading and writing show here. See debian-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(tsummary_triplet s390x-linux-gnu)
set(tsummary_loader ld64.so.1)
include("${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake")
