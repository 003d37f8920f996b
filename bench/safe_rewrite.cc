// tsummary_safe_rewrite: the least that rewriting files safely costs, as a
// yardstick for the tool on the same files.
//
//   tsummary_safe_rewrite FILE...
//
// For each file in turn: reads it whole, writes the same bytes to a new file
// beside it, fsyncs that, renames it over the file (held open meanwhile, as
// the tool holds the file it read), fsyncs the directory and closes the
// replaced file, which frees it. No summary, no checks beyond failing on
// any error. Files must be at most 16 MiB.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "summary/aligned_buffer.h"
#include "summary/fd.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "tsummary_safe_rewrite: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tsummary_safe_rewrite FILE...\n");
    return 2;
  }
  constexpr std::size_t kLargest = 16 << 20;
  // Aligned as the tool's buffers are, so that the comparison is fair.
  const tsummary::AlignedBuffer content(kLargest + 1);
  if (!content) {
    errno = ENOMEM;
    fail("the buffer");
  }
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::size_t slash = path.rfind('/');
    const std::string directory =
        slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string temporary = path + ".safe-rewrite.tmp";

    int original = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (original < 0) fail(path);
    std::size_t size = 0;
    for (ssize_t n; (n = ::read(original, content.data() + size,
                                content.size() - size)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail("read " + path);
      size += static_cast<std::size_t>(n);
      if (size > kLargest) fail(path + " is too large");
    }
    int directoryFd =
        ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0) fail(directory);
    int fd = ::open(temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) fail(temporary);
    if (tsummary::writeAll(fd, {content.data(), size})) fail("write " + temporary);
    if (::fsync(fd) != 0) fail("fsync " + temporary);
    if (::close(fd) != 0) fail("close " + temporary);
    if (::rename(temporary.c_str(), path.c_str()) != 0) fail("rename " + path);
    if (::fsync(directoryFd) != 0) fail("fsync " + directory);
    ::close(directoryFd);
    if (::close(original) != 0) fail("close " + path);
  }
  return 0;
}
