#ifndef TSUMMARY_SUMMARY_COMMAND_LINE_H_
#define TSUMMARY_SUMMARY_COMMAND_LINE_H_

#include <string>
#include <string_view>
#include <vector>

namespace tsummary {

/// The arguments after the program's name, as the bytes the file system
/// knows the names by: on POSIX systems `argv` as it is; on Windows the
/// command line as the system keeps it (UTF-16), converted to UTF-8, so
/// that a name in any script survives.
std::vector<std::string> commandLineArguments(int argc, char** argv);

/// The first of those names, empty when there is none, for the failure that
/// is reported when memory runs out before the names could be had: nothing
/// is allocated. On Windows a character the ANSI code page lacks shows as
/// that code page's substitute there.
std::string_view firstCommandLineArgument(int argc, char** argv);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_COMMAND_LINE_H_
