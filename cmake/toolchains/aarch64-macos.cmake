# macOS on Apple's processors (arm64), with zig. See zig-macos.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(tsummary_zig_target aarch64-macos)
include("${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake")
