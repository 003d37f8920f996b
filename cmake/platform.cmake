# What the platform decides (opening and reading files, the safe
# replacement, the last look at the original, interrupts, the console) lives
# in one unit per platform family, src/summary/<family>/, chosen here. The
# rest of src/summary is the same everywhere.
#
#   -DTSUMMARY_POSIX_FALLBACKS=ON   use only the portable POSIX calls, as on
#                                   a system without Linux's own, so that the
#                                   fallbacks are built and tested on Linux

option(TSUMMARY_POSIX_FALLBACKS
       "Use only portable POSIX calls, none of the system's own extras" OFF)

if(WIN32)
  # Windows' own calls: wide (UTF-16) names, handles, sharing modes, the
  # console's control events. Built with MinGW-w64 (see
  # cmake/toolchains/x86_64-w64-mingw32.cmake).
  set(TSUMMARY_PLATFORM windows)
  set(TSUMMARY_PLATFORM_SOURCES
    src/summary/windows/command_line.cc
    src/summary/windows/console.cc
    src/summary/windows/console_output.cc
    src/summary/windows/fd.cc
    src/summary/windows/file_attributes.cc
    src/summary/windows/file_status.cc
    src/summary/windows/input_file.cc
    src/summary/windows/large_blocks.cc
    src/summary/windows/paths.cc
    src/summary/windows/replace.cc
    src/summary/windows/replacement_file.cc
    src/summary/windows/signal_policy.cc
    src/summary/windows/system_error.cc
    src/summary/windows/target_file.cc
    src/summary/windows/temporary_removal.cc
    src/summary/windows/usable_processors.cc
    src/summary/windows/wide_text.cc
    src/summary/windows/worker_thread.cc
  )
  set(TSUMMARY_PLATFORM_TESTS
    src/summary/windows/console_output_test.cc
    src/summary/windows/fd_test.cc
    src/summary/windows/paths_test.cc
    src/summary/windows/replace_test.cc
    src/summary/windows/replacement_file_test.cc
    src/summary/windows/retry_test.cc
    src/summary/windows/target_file_test.cc
    src/summary/windows/test_files.cc
    src/summary/windows/wide_text_test.cc
  )
  # The security calls, the command line's parser, the random source.
  set(TSUMMARY_PLATFORM_LIBRARIES advapi32 shell32 bcrypt)
  # What the tool's promises depend on (see src/summary/abilities.h), and
  # <windows.h> without its min and max macros, which would stand in for
  # std::min and std::max, and without what the tool never uses.
  set(tsummary_extras TSUMMARY_PLATFORM_WINDOWS=1 NOMINMAX WIN32_LEAN_AND_MEAN)
  if(MINGW)
    # The C++ runtime and the threads library linked in, so that the .exe
    # runs by itself, with no MinGW DLL beside it.
    add_link_options(-static)
  endif()
else()
  set(TSUMMARY_PLATFORM posix)
  set(TSUMMARY_PLATFORM_SOURCES
    src/summary/posix/access_rights.cc
    src/summary/posix/command_line.cc
    src/summary/posix/console.cc
    src/summary/posix/fd.cc
    src/summary/posix/file_attributes.cc
    src/summary/posix/input_file.cc
    src/summary/posix/large_blocks.cc
    src/summary/posix/path_walk.cc
    src/summary/posix/replacement_file.cc
    src/summary/posix/signal_policy.cc
    src/summary/posix/system_extras.cc
    src/summary/posix/target_file.cc
    src/summary/posix/temporary_removal.cc
    src/summary/posix/usable_processors.cc
    src/summary/posix/worker_thread.cc
  )
  set(TSUMMARY_PLATFORM_TESTS
    src/summary/posix/access_rights_test.cc
    src/summary/posix/fd_test.cc
    src/summary/posix/path_walk_test.cc
    src/summary/posix/system_extras_test.cc
    src/summary/posix/target_file_test.cc
    src/summary/posix/temporary_removal_test.cc
    src/summary/posix/test_files.cc
    src/summary/posix/usable_processors_test.cc
  )

  # Each call that only some systems have is looked for; what is missing
  # falls back to plain POSIX, which keeps the same promises with less help
  # from the system (see src/summary/posix/system_extras.h).
  set(tsummary_extras)
  include(CheckCXXSymbolExists)
  # The C library's own setting rather than a call of the system's: looked
  # for in every build, since without it a run over many files could need
  # more memory for a later file than for the first (see large_blocks.h).
  check_cxx_symbol_exists(M_MMAP_THRESHOLD malloc.h TSUMMARY_HAVE_M_MMAP_THRESHOLD)
  if(TSUMMARY_HAVE_M_MMAP_THRESHOLD)
    list(APPEND tsummary_extras TSUMMARY_HAVE_M_MMAP_THRESHOLD=1)
  endif()
  if(NOT TSUMMARY_POSIX_FALLBACKS)
    include(CheckCXXSourceCompiles)
    include(CheckStructHasMember)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_symbol_exists(O_PATH fcntl.h TSUMMARY_HAVE_O_PATH)
    check_cxx_symbol_exists(O_SEARCH fcntl.h TSUMMARY_HAVE_O_SEARCH)
    check_cxx_symbol_exists(FS_IOC_GETFLAGS "sys/ioctl.h;linux/fs.h" TSUMMARY_HAVE_FS_IOC_GETFLAGS)
    check_struct_has_member("struct stat" st_flags sys/stat.h TSUMMARY_HAVE_ST_FLAGS LANGUAGE CXX)
    check_cxx_symbol_exists(getrandom sys/random.h TSUMMARY_HAVE_GETRANDOM)
    check_cxx_symbol_exists(arc4random_buf stdlib.h TSUMMARY_HAVE_ARC4RANDOM)
    check_cxx_symbol_exists(posix_fadvise fcntl.h TSUMMARY_HAVE_POSIX_FADVISE)
    check_cxx_symbol_exists(F_SETLEASE fcntl.h TSUMMARY_HAVE_F_SETLEASE)
    check_cxx_symbol_exists(sync_file_range fcntl.h TSUMMARY_HAVE_SYNC_FILE_RANGE)
    check_cxx_symbol_exists(F_FULLFSYNC fcntl.h TSUMMARY_HAVE_F_FULLFSYNC)
    check_cxx_symbol_exists(sched_getaffinity sched.h TSUMMARY_HAVE_SCHED_GETAFFINITY)
    check_cxx_source_compiles([[
      #include <fcntl.h>
      #include <stdio.h>
      int main() { return renameat2(AT_FDCWD, "a", AT_FDCWD, "b", RENAME_EXCHANGE); }
    ]] TSUMMARY_HAVE_RENAME_EXCHANGE)
    check_cxx_source_compiles([[
      #include <fcntl.h>
      #include <stdio.h>
      int main() { return renameatx_np(AT_FDCWD, "a", AT_FDCWD, "b", RENAME_SWAP); }
    ]] TSUMMARY_HAVE_RENAME_SWAP)
    check_cxx_source_compiles([[
      #include <fcntl.h>
      #include <sys/stat.h>
      int main() {
        struct statx s;
        return statx(0, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, STATX_BASIC_STATS, &s) +
               static_cast<int>(s.stx_attributes_mask & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE));
      }
    ]] TSUMMARY_HAVE_STATX)
    check_cxx_source_compiles([[
      #include <fcntl.h>
      #include <sys/stat.h>
      int main() { struct statx s; return statx(0, "", AT_EMPTY_PATH, STATX_MNT_ID, &s) + static_cast<int>(s.stx_mnt_id); }
    ]] TSUMMARY_HAVE_STATX_MNT_ID)
    check_cxx_symbol_exists(PROC_SUPER_MAGIC "sys/vfs.h;linux/magic.h" TSUMMARY_HAVE_PROC_SUPER_MAGIC)
    check_struct_has_member("struct stat" st_mtim sys/stat.h TSUMMARY_HAVE_ST_MTIM LANGUAGE CXX)
    check_struct_has_member("struct stat" st_mtimespec sys/stat.h TSUMMARY_HAVE_ST_MTIMESPEC LANGUAGE CXX)
    # The same names with two different signatures.
    check_cxx_source_compiles([[
      #include <sys/xattr.h>
      int main() { char b[1]; return static_cast<int>(flistxattr(0, b, 1) + fgetxattr(0, "", b, 1) + fsetxattr(0, "", b, 1, 0) + fremovexattr(0, "")); }
    ]] TSUMMARY_HAVE_LINUX_XATTR)
    check_cxx_source_compiles([[
      #include <sys/xattr.h>
      int main() { char b[1]; return static_cast<int>(flistxattr(0, b, 1, 0) + fgetxattr(0, "", b, 1, 0, 0) + fsetxattr(0, "", b, 1, 0, 0) + fremovexattr(0, "", 0)); }
    ]] TSUMMARY_HAVE_DARWIN_XATTR)
    # macOS keeps a file's access control list apart from its attributes.
    check_cxx_source_compiles([[
      #include <sys/acl.h>
      int main() { acl_t a = acl_get_fd_np(0, ACL_TYPE_EXTENDED); return acl_set_fd_np(1, a, ACL_TYPE_EXTENDED) + acl_free(a); }
    ]] TSUMMARY_HAVE_DARWIN_ACL)
    unset(CMAKE_REQUIRED_QUIET)
    foreach(extra O_PATH O_SEARCH FS_IOC_GETFLAGS ST_FLAGS GETRANDOM ARC4RANDOM
                  POSIX_FADVISE F_SETLEASE SYNC_FILE_RANGE F_FULLFSYNC SCHED_GETAFFINITY
                  RENAME_EXCHANGE RENAME_SWAP STATX STATX_MNT_ID PROC_SUPER_MAGIC ST_MTIM
                  ST_MTIMESPEC LINUX_XATTR DARWIN_XATTR DARWIN_ACL)
      if(TSUMMARY_HAVE_${extra})
        list(APPEND tsummary_extras TSUMMARY_HAVE_${extra}=1)
      endif()
    endforeach()
  endif()
  set(TSUMMARY_PLATFORM_LIBRARIES)
endif()
string(REPLACE ";" " " tsummary_extras_shown "${tsummary_extras}")
message(STATUS "tsummary platform: ${TSUMMARY_PLATFORM}, with: ${tsummary_extras_shown}")

target_sources(summary PRIVATE ${TSUMMARY_PLATFORM_SOURCES})
target_link_libraries(summary PUBLIC ${TSUMMARY_PLATFORM_LIBRARIES})
# The tests of the platform unit see what it was built with.
target_compile_definitions(summary PUBLIC ${tsummary_extras})
