# Installation and the .zip of tsummary for Windows. Included from the
# top-level CMakeLists.txt, in place of install.cmake, after the targets are
# defined.
#
#   cmake --install BUILD --prefix DIR   the files below into DIR
#   (cd BUILD && cpack)                  tsummary-VERSION-windows-x86_64.zip
#
# Everything sits side by side, as a Windows user unpacks and runs it:
# tsummary.exe, README.txt, LICENSE.txt, the licence of fast_float which
# the binary holds (third_party/) as LICENSE-fast_float.txt, and the manual
# page as text, tsummary.txt, with the README's pages in doc\ under their own names, so
# that the README's links to them hold; the text files with CR LF line ends.

set(TSUMMARY_MANUAL_PAGE "${PROJECT_SOURCE_DIR}/doc/tsummary.1")

install(TARGETS tsummary RUNTIME DESTINATION .)

set(tsummary_texts)
# windows_text(OUTPUT NAME ARGUMENT...): NAME in the build directory, made
# by cmake/windows_text.cmake with ARGUMENTs, from DEPENDS.
function(windows_text name)
  cmake_parse_arguments(PARSE_ARGV 1 text "" "" "ARGUMENTS;DEPENDS")
  set(output "${PROJECT_BINARY_DIR}/windows/${name}")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" ${text_ARGUMENTS} "-DOUTPUT=${output}"
            -P "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
    DEPENDS ${text_DEPENDS} "${PROJECT_SOURCE_DIR}/cmake/windows_text.cmake"
    COMMENT "Writing ${name}"
    VERBATIM)
  set(tsummary_texts ${tsummary_texts} "${output}" PARENT_SCOPE)
endfunction()

windows_text(README.txt ARGUMENTS "-DINPUT=${PROJECT_SOURCE_DIR}/README.md"
             DEPENDS "${PROJECT_SOURCE_DIR}/README.md")
file(GLOB tsummary_page_sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/doc/*.md")
foreach(page IN LISTS tsummary_page_sources)
  get_filename_component(page_name "${page}" NAME)
  windows_text("doc/${page_name}" ARGUMENTS "-DINPUT=${page}" DEPENDS "${page}")
endforeach()
windows_text(LICENSE.txt ARGUMENTS "-DINPUT=${PROJECT_SOURCE_DIR}/LICENSE"
             DEPENDS "${PROJECT_SOURCE_DIR}/LICENSE")
windows_text(LICENSE-fast_float.txt
             ARGUMENTS "-DINPUT=${PROJECT_SOURCE_DIR}/third_party/fast_float/LICENSE-MIT"
             DEPENDS "${PROJECT_SOURCE_DIR}/third_party/fast_float/LICENSE-MIT")
# groff runs on the build machine.
find_program(TSUMMARY_GROFF groff)
if(TSUMMARY_GROFF)
  windows_text(tsummary.txt
               ARGUMENTS "-DGROFF=${TSUMMARY_GROFF}" "-DPAGE=${TSUMMARY_MANUAL_PAGE}"
               DEPENDS "${TSUMMARY_MANUAL_PAGE}")
else()
  message(WARNING "groff not found (Debian package groff-base): the Windows "
                  "package goes without its manual page")
endif()
# Built with the tool, so that installing after building only the tool
# finds them.
add_custom_target(tsummary_windows_texts ALL DEPENDS ${tsummary_texts})
add_dependencies(tsummary tsummary_windows_texts)
set(tsummary_page_texts ${tsummary_texts})
list(FILTER tsummary_page_texts INCLUDE REGEX "/windows/doc/[^/]*$")
list(FILTER tsummary_texts EXCLUDE REGEX "/windows/doc/[^/]*$")
install(FILES ${tsummary_texts} DESTINATION .)
install(FILES ${tsummary_page_texts} DESTINATION doc)

set(CPACK_PACKAGE_NAME "tsummary")
set(CPACK_PACKAGE_VENDOR "tsummary developers")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_SYSTEM_NAME "windows-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR "ZIP")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
