/*
 * Opens a test file emptied, for reading too, with owner-only permissions if created.
 */
#include "summary/test_files.h"

#include <fcntl.h>

namespace tsummary {

Fd createForWriting(const std::string& path) {
  return Fd(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
}

}  // namespace tsummary
