/*
 * Both functions skip argv[0], the program's name.
 */
#include "summary/command_line.h"

namespace tsummary {

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  // With argc 0 both ends are argv, so the list is empty.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::string_view firstCommandLineArgument(int argc, char** argv) {
  return argc > 1 ? argv[1] : "";
}

}  // namespace tsummary
