#ifndef TSUMMARY_SUMMARY_TEST_FILES_H_
#define TSUMMARY_SUMMARY_TEST_FILES_H_

// For tests: files opened the platform's own way, where a test hands an
// open file to the code under test.

#include <string>

#include "summary/fd.h"

namespace tsummary {

/// Creates the file at `path`, or empties it, and opens it for writing.
Fd createForWriting(const std::string& path);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_TEST_FILES_H_
