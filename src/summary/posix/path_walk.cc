#include "summary/posix/path_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "summary/posix/access_rights.h"
#include "summary/posix/descriptor.h"
#include "summary/posix/system_extras.h"

namespace tsummary::posix {
namespace {

// What is left to do, the next step last: a name to go to, or a return to
// the root for an absolute link.
struct Step {
  enum Kind { name, root } kind;
  std::string text;
};

// Pushes the names of `path` so that the first comes next. A path that ends
// in "/" must lead to a directory: it ends in ".", which no file is.
void pushNames(const std::string& path, std::vector<Step>& steps, int& names) {
  if (!path.empty() && path.back() == '/') {
    steps.push_back({Step::name, "."});
    ++names;
  }
  std::size_t end = path.size();
  while (end > 0) {
    std::size_t start = path.rfind('/', end - 1);
    start = start == std::string::npos ? 0 : start + 1;
    if (end > start && path.compare(start, end - start, ".") != 0) {
      steps.push_back({Step::name, path.substr(start, end - start)});
      ++names;
    }
    if (start == 0) break;
    end = start - 1;
  }
  if (!path.empty() && path.front() == '/') steps.push_back({Step::root, {}});
}

// Everyone who could have put what the walk has met so far where it met
// it, and what they were at each turn that needs their trust: a link
// followed, a mount crossed, a file with a second name.
class Placers {
 public:
  void addUser(std::uint32_t user) { addOnce(users_, user); }
  void addGroup(std::uint32_t group) { addOnce(groups_, group); }
  void addEveryone() { everyone_ = true; }
  void markTurn(FailedStep turn) {
    turns_.push_back({turn, users_.size(), groups_.size(), everyone_});
  }
  bool anyTurn() const { return !turns_.empty(); }

  // The first turn that someone then among them could have set for the
  // caller, where it leads to the file whose status is `file` and whose
  // rights are `rights`.
  std::optional<FailedStep> untrustedTurn(const struct stat& file,
                                          const AccessRights& rights) const {
    const std::uint32_t caller = static_cast<std::uint32_t>(::geteuid());
    std::size_t usersTrusted = 0, groupsTrusted = 0;
    for (const Turn& turn : turns_) {
      for (; usersTrusted < turn.users; ++usersTrusted) {
        const std::uint32_t user = users_[usersTrusted];
        if (user != caller && user != 0 && user != file.st_uid &&
            !rights.grants(user, 2, [user](std::uint32_t group) {
              return isMemberOf(user, group);
            })) {
          return turn.step;
        }
      }
      for (; groupsTrusted < turn.groups; ++groupsTrusted) {
        if (!rights.grantsGroup(groups_[groupsTrusted], 2)) return turn.step;
      }
      if (turn.everyone && (rights.otherBits & 2) == 0) return turn.step;
    }
    return std::nullopt;
  }

 private:
  struct Turn {
    FailedStep step;
    std::size_t users, groups;
    bool everyone;
  };
  static void addOnce(std::vector<std::uint32_t>& ids, std::uint32_t id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }

  std::vector<std::uint32_t> users_;
  std::vector<std::uint32_t> groups_;
  bool everyone_ = false;
  std::vector<Turn> turns_;
};

// A directory the walk is in: open for lookups, its status, its mount, and
// who may write it. A mount is crossed where the mount or the device
// changes: an emulator may pass on no mount ids at all.
struct Directory {
  Fd fd;
  struct stat status = {};
  std::uint64_t mount = 0;
  AccessRights rights;
  bool rightsUnknown = false;
};

// Opens `name` in `at` ("/" or "." where `at` is none) as the directory
// the walk goes on in, or fails with errno; O_NOFOLLOW refuses a link.
int enter(int at, const char* name, Directory& directory) {
  Fd fd(at < 0 ? ::open(name, directoryLookupFlags())
               : ::openat(at, name, directoryLookupFlags() | O_NOFOLLOW));
  if (!fd.valid()) return errno;
  if (int error = statusAndMount(descriptorOf(fd), "", directory.status, directory.mount)) {
    return error;
  }
  directory.rights = rightsOfMode(directory.status);
  directory.rightsUnknown = false;
  // Only where the group bits let writing through can a list name more
  // writers; a directory that may only be searched cannot be asked.
  if ((directory.status.st_mode & S_IWGRP) != 0) {
    Fd readable(::openat(descriptorOf(fd), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    directory.rightsUnknown =
        !readable.valid() ||
        readAccessRights(descriptorOf(readable), directory.status, directory.rights) != 0;
  }
  directory.fd = std::move(fd);
  return 0;
}

// Adds who could have put an entry owned by `entryOwner` in `directory`:
// its owner, and whoever else may write it. The sticky bit keeps others
// from removing or replacing an entry, not from renaming one in from a
// place of theirs: under it, only the entry's owner is added besides,
// unless the entry is itself a turn (`isTurn`: a link, a mount, a file
// with a second name), which anyone who may write the directory could
// have moved there, a link or a file of root's included.
void addWriters(const Directory& directory, std::uint32_t entryOwner, bool isTurn,
                Placers& placers) {
  placers.addUser(static_cast<std::uint32_t>(directory.status.st_uid));
  if ((directory.status.st_mode & S_ISVTX) != 0 && !isTurn) {
    placers.addUser(entryOwner);
    return;
  }
  const AccessRights& rights = directory.rights;
  if (directory.rightsUnknown) {
    placers.addEveryone();
    return;
  }
  if ((rights.owningGroupBits() & 2) != 0) placers.addGroup(rights.group);
  for (const AccessRights::Named& entry : rights.named) {
    if ((rights.bitsOf(entry) & 2) == 0) continue;
    if (entry.isGroup) {
      placers.addGroup(entry.id);
    } else {
      placers.addUser(entry.id);
    }
  }
  if ((rights.otherBits & 2) != 0) placers.addEveryone();
}

// The rights of the file `name` in `directory`, whose status is `file`: a
// list is read only where the group bits could hide one that lets someone
// write. One that cannot be read grants nothing through the group.
AccessRights rightsOfFile(int directory, const std::string& name, const struct stat& file) {
  AccessRights rights = rightsOfMode(file);
  if ((file.st_mode & S_IWGRP) == 0) return rights;
  AccessRights listed;
  Fd fd;
  struct stat opened;
  if (S_ISREG(file.st_mode)) {
    fd = Fd(::openat(directory, name.c_str(),
                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
  if (fd.valid() && ::fstat(descriptorOf(fd), &opened) == 0 && opened.st_ino == file.st_ino &&
      opened.st_dev == file.st_dev && readAccessRights(descriptorOf(fd), file, listed) == 0) {
    return listed;
  }
  rights.groupBits = 0;
  rights.named.clear();
  return rights;
}

}  // namespace

std::optional<PassFailure> walkPath(const std::string& path, FailedStep step, PathEnd& end) {
  constexpr int kMostLinks = 40;
  if (path.empty()) return PassFailure{step, ENOENT};
  std::vector<Step> steps;
  int names = 0;  // the name steps among them
  pushNames(path, steps, names);
  if (names == 0) return PassFailure{step, EISDIR};
  Directory here;
  if (int error = enter(-1, path.front() == '/' ? "/" : ".", here)) {
    return PassFailure{step, error};
  }
  Placers placers;
  bool atEnd = false;  // the last name is reached: end holds it
  int links = 0;
  while (!steps.empty()) {
    Step next = std::move(steps.back());
    steps.pop_back();
    if (next.kind == Step::root) {
      if (int error = enter(-1, "/", here)) return PassFailure{step, error};
      continue;
    }
    --names;
    const int at = descriptorOf(here.fd);
    struct stat status;
    std::uint64_t mount = 0;
    if (names > 0) {
      // A directory on the way, opened at once; a link is refused by the
      // open, then looked at and read here.
      Directory inside;
      const int error = enter(at, next.text.c_str(), inside);
      if (error == 0) {
        const bool crossed =
            inside.mount != here.mount || inside.status.st_dev != here.status.st_dev;
        addWriters(here, static_cast<std::uint32_t>(inside.status.st_uid), crossed, placers);
        if (crossed) placers.markTurn(FailedStep::foreignMount);
        here = std::move(inside);
        continue;
      }
      if ((error != ENOTDIR && error != ELOOP) ||
          statusAndMount(at, next.text.c_str(), status, mount) != 0 || !S_ISLNK(status.st_mode)) {
        return PassFailure{step, error};
      }
    } else if (int error = statusAndMount(at, next.text.c_str(), status, mount)) {
      return PassFailure{step, error};
    }
    if (S_ISLNK(status.st_mode)) {
      if (++links > kMostLinks) return PassFailure{step, ELOOP};
      // The text of the kernel's own links is no path: following it would
      // lead elsewhere than the kernel does.
      if (holdsKernelLinks(at)) return PassFailure{FailedStep::kernelLink};
      std::string text;
      if (int error = readLink(at, next.text.c_str(), text, status)) {
        return PassFailure{step, error};
      }
      addWriters(here, static_cast<std::uint32_t>(status.st_uid), true, placers);
      placers.addUser(static_cast<std::uint32_t>(status.st_uid));
      placers.markTurn(FailedStep::foreignLink);
      // Its text in its place, relative to the directory it is in.
      pushNames(text, steps, names);
      continue;
    }
    // The last name: a file, or what the caller makes of it.
    if (next.text == "." || next.text == "..") return PassFailure{step, EISDIR};
    if (S_ISREG(status.st_mode) && status.st_nlink == 0) return PassFailure{FailedStep::noNameLeft};
    const bool crossed = mount != here.mount || status.st_dev != here.status.st_dev;
    const bool secondName = S_ISREG(status.st_mode) && status.st_nlink > 1;
    addWriters(here, static_cast<std::uint32_t>(status.st_uid), crossed || secondName, placers);
    if (crossed) placers.markTurn(FailedStep::foreignMount);
    if (secondName) placers.markTurn(FailedStep::foreignSecondName);
    end.name = std::move(next.text);
    end.status = status;
    atEnd = true;
  }
  if (!atEnd) return PassFailure{step, EISDIR};
  if (placers.anyTurn()) {
    const AccessRights rights = rightsOfFile(descriptorOf(here.fd), end.name, end.status);
    if (auto turn = placers.untrustedTurn(end.status, rights)) return PassFailure{*turn};
  }
  end.directory = std::move(here.fd);
  return std::nullopt;
}

}  // namespace tsummary::posix
