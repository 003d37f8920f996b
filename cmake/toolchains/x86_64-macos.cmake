# macOS on Intel processors (x86_64), with zig. See zig-macos.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(tsummary_zig_target x86_64-macos)
include("${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake")
