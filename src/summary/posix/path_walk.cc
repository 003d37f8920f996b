#include "summary/posix/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "summary/posix/descriptor.h"
#include "summary/posix/system_extras.h"

namespace tsummary::posix {
namespace {

// What is left to do, the next step last: a name to go to, a return to the
// root for an absolute link, or the check of a link whose text has been
// followed to its end, against the owner of what it led to.
struct Step {
  enum Kind { name, root, linkOwner } kind;
  std::string text;
  uid_t owner = 0;
};

// Pushes the names of `path` so that the first comes next. A path that ends
// in "/" must lead to a directory: it ends in ".", which no file is.
void pushNames(const std::string& path, std::vector<Step>& steps, int& names) {
  if (!path.empty() && path.back() == '/') {
    steps.push_back({Step::name, ".", 0});
    ++names;
  }
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (end > start && path.compare(start, end - start, ".") != 0) {
      steps.push_back({Step::name, path.substr(start, end - start), 0});
      ++names;
    }
    if (start == 0) break;
    end = start - 1;
  }
  if (!path.empty() && path.front() == '/') steps.push_back({Step::root, {}, 0});
}

bool mayFollow(uid_t linkOwner, uid_t ledTo) {
  return linkOwner == ::geteuid() || linkOwner == 0 || linkOwner == ledTo;
}

}  // namespace

std::optional<PassFailure> walkPath(const std::string& path, FailedStep step, PathEnd& end) {
  constexpr int kMostLinks = 40;
  if (path.empty()) return PassFailure{step, ENOENT};
  std::vector<Step> steps;
  int names = 0;  // the name steps among them
  pushNames(path, steps, names);
  if (names == 0) return PassFailure{step, EISDIR};
  Fd directory(::open(path.front() == '/' ? "/" : ".", directoryLookupFlags()));
  if (!directory.valid()) return PassFailure{step, errno};
  bool atEnd = false;  // the last name is reached: end holds it
  int links = 0;
  while (!steps.empty()) {
    Step next = std::move(steps.back());
    steps.pop_back();
    if (next.kind == Step::linkOwner) {
      uid_t ledTo = end.status.st_uid;
      if (!atEnd) {
        struct stat status;
        if (::fstat(descriptorOf(directory), &status) != 0) return PassFailure{step, errno};
        ledTo = status.st_uid;
      }
      if (!mayFollow(next.owner, ledTo)) return PassFailure{FailedStep::foreignLink};
      continue;
    }
    if (next.kind == Step::root) {
      directory = Fd(::open("/", directoryLookupFlags()));
      if (!directory.valid()) return PassFailure{step, errno};
      continue;
    }
    --names;
    const int at = descriptorOf(directory);
    struct stat status;
    if (names > 0) {
      // A directory on the way, opened at once: O_NOFOLLOW refuses a link,
      // which is then looked at and read here.
      Fd opened(::openat(at, next.text.c_str(), directoryLookupFlags() | O_NOFOLLOW));
      if (opened.valid()) {
        directory = std::move(opened);
        continue;
      }
      const int error = errno;
      if ((error != ENOTDIR && error != ELOOP) ||
          ::fstatat(at, next.text.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISLNK(status.st_mode)) {
        return PassFailure{step, error};
      }
    } else if (::fstatat(at, next.text.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      return PassFailure{step, errno};
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMostLinks) return PassFailure{step, ELOOP};
      std::string text;
      if (int error = readLink(at, next.text.c_str(), text, status)) {
        return PassFailure{step, error};
      }
      // Its text in its place, relative to the directory it is in; its
      // owner is checked where the text leads.
      steps.push_back({Step::linkOwner, {}, status.st_uid});
      pushNames(text, steps, names);
      continue;
    }
    // The last name: a file, or what the caller makes of it.
    if (next.text == "." || next.text == "..") return PassFailure{step, EISDIR};
    end.name = std::move(next.text);
    end.status = status;
    atEnd = true;
  }
  if (!atEnd) return PassFailure{step, EISDIR};
  end.directory = std::move(directory);
  return std::nullopt;
}

}  // namespace tsummary::posix
