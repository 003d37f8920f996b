# The Debian package of a cross build (cmake/toolchains/) is the target's:
# labelled with the target's architecture, and depending on the target's
# library packages. Included by cmake/install.cmake before CPack.
#
# CPack would otherwise label it with the build machine's architecture, and
# dpkg-shlibdeps would find the target's libraries only in the cross
# toolchain's copies under /usr/TRIPLET, whose packages are named for the
# build machine (libc6-arm64-cross), not for the target. The target's own
# library packages, installed beside the build machine's through Debian's
# multiarch, hold the information it needs:
#
#   dpkg --add-architecture arm64 && apt-get update
#   apt-get install libc6:arm64 libgcc-s1:arm64 libstdc++6:arm64
#
# Without them the package names the same libraries as a build without
# dpkg-shlibdeps does.

# A Debian package is for Linux: a build for macOS, say, has none to label.
if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

find_program(TSUMMARY_DPKG_ARCHITECTURE dpkg-architecture)
if(NOT TSUMMARY_DPKG_ARCHITECTURE)
  message(WARNING "dpkg-architecture (package dpkg-dev) not found: a Debian package "
                  "made here would be labelled with this machine's architecture")
  return()
endif()

execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -dumpmachine
                OUTPUT_VARIABLE tsummary_gnu_type OUTPUT_STRIP_TRAILING_WHITESPACE)
# dpkg-architecture warns that the compiler it would use builds for this
# machine; the type it is given is all that counts here.
foreach(field DEB_HOST_ARCH DEB_HOST_MULTIARCH)
  execute_process(COMMAND "${TSUMMARY_DPKG_ARCHITECTURE}" -t "${tsummary_gnu_type}" -q ${field}
                  OUTPUT_VARIABLE tsummary_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endforeach()
if(NOT tsummary_DEB_HOST_ARCH)
  message(WARNING "Debian knows no architecture for ${tsummary_gnu_type}: a Debian "
                  "package made here would be labelled with this machine's architecture")
  return()
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${tsummary_DEB_HOST_ARCH}")

if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
  set(tsummary_target_libraries "/lib/${tsummary_DEB_HOST_MULTIARCH}"
                                "/usr/lib/${tsummary_DEB_HOST_MULTIARCH}")
  find_file(tsummary_target_libstdcxx libstdc++.so.6 PATHS ${tsummary_target_libraries}
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH NO_CACHE)
  if(tsummary_target_libstdcxx)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${tsummary_target_libraries})
  else()
    message(STATUS "The ${tsummary_DEB_HOST_ARCH} libraries are not installed "
                   "(libstdc++6:${tsummary_DEB_HOST_ARCH}): the Debian package names "
                   "its dependencies without dpkg-shlibdeps")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
  endif()
endif()
