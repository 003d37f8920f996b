# Installation, Debian packaging and the manual page check for tsummary.
#
#   cmake --install BUILD [--prefix DIR]   binary to bin/, manual page to
#                                          share/man/man1/
#   (cd BUILD && cpack -G DEB)             tsummary_VERSION_ARCH.deb
#
# Included from the top-level CMakeLists.txt after the targets are defined.

include(GNUInstallDirs)

set(TSUMMARY_MANUAL_PAGE "${PROJECT_SOURCE_DIR}/doc/tsummary.1")

install(TARGETS tsummary RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# install_compressed(SOURCE NAME DESTINATION): installs SOURCE as NAME.gz in
# DESTINATION, compressed as Debian installs manual pages and changelogs
# ("man" and "zless" read both forms), or as it is without gzip. -n leaves
# the name and time stamp out, so the same text always compresses to the
# same bytes. Built with the tool, so that installing after building only
# the tool finds it.
find_program(TSUMMARY_GZIP gzip)
function(install_compressed source name destination)
  if(NOT TSUMMARY_GZIP)
    install(FILES "${source}" RENAME "${name}" DESTINATION "${destination}")
    return()
  endif()
  set(compressed "${PROJECT_BINARY_DIR}/${name}.gz")
  add_custom_command(
    OUTPUT "${compressed}"
    COMMAND "${TSUMMARY_GZIP}" -9 -n -c "${source}" > "${compressed}"
    DEPENDS "${source}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target("tsummary_compress_${name}" ALL DEPENDS "${compressed}")
  add_dependencies(tsummary "tsummary_compress_${name}")
  install(FILES "${compressed}" DESTINATION "${destination}")
endfunction()

install_compressed("${TSUMMARY_MANUAL_PAGE}" tsummary.1 "${CMAKE_INSTALL_MANDIR}/man1")

# Whoever builds the package sets its Maintainer; the default says plainly
# that nobody did, at an address that cannot exist.
set(TSUMMARY_PACKAGE_MAINTAINER
    "Unset Maintainer (set TSUMMARY_PACKAGE_MAINTAINER) <maintainers@tsummary.invalid>"
    CACHE STRING "Maintainer field of the Debian package: Name <address>")

# The licence and the release history, where Debian's policy wants them
# (share/doc/tsummary/copyright and changelog.gz), and the README with its
# pages in doc/ beside it, as in the sources, so that its links hold: the
# manual page points to them. A plain install gets them too.
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog.in"
               "${PROJECT_BINARY_DIR}/changelog" @ONLY)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright"
              "${PROJECT_SOURCE_DIR}/README.md"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# The licence of fast_float, which the binary holds (third_party/): in the
# copyright above too, as Debian wants, and as its own file for a plain
# install.
install(FILES "${PROJECT_SOURCE_DIR}/third_party/fast_float/LICENSE-MIT"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}/fast_float")
file(GLOB TSUMMARY_DOC_PAGES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/doc/*.md")
install(FILES ${TSUMMARY_DOC_PAGES} DESTINATION "${CMAKE_INSTALL_DOCDIR}/doc")
install_compressed("${PROJECT_BINARY_DIR}/changelog" changelog "${CMAKE_INSTALL_DOCDIR}")

# Debian package.
set(CPACK_PACKAGE_NAME "tsummary")
set(CPACK_PACKAGE_VENDOR "tsummary developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "add a summary block to reactant time-series files")
set(CPACK_PACKAGE_DESCRIPTION
    "tsummary reads reactant time-series files (a block of \"#\" comment lines
declaring reactant names, then one row per time point: a time, a second
field and one integer value per reactant) and rewrites each file in place
with a block of \"#\" summary lines in front: the last time, the smallest and
largest time step, and the largest value of each reactant. The rewrite goes
through a temporary file and a rename, so a failure never loses the file.")
set(CPACK_PACKAGE_CONTACT "${TSUMMARY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TSUMMARY_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "science")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB")
# Write the values above into the CPack configuration as they are (the
# description holds quotes).
set(CPACK_VERBATIM_VARIABLES ON)

# dpkg-shlibdeps (package dpkg-dev) works out the exact library versions the
# binary needs, and CPack needs "file" to find the binaries to ask it about.
# Without them, name the libraries a C++ program built here links against.
find_program(TSUMMARY_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(TSUMMARY_FILE file)
if(TSUMMARY_DPKG_SHLIBDEPS AND TSUMMARY_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 11)")
endif()

include(cmake/cross_package.cmake)
include(CPack)
