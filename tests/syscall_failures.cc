#include "syscall_failures.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>

namespace tsummary::tooltest {
namespace {

// The calls that are not failed: exit_group, since the process is gone
// before a failure could be returned, and brk, since the kernel reports a
// failed brk by returning the old break, never an error (an injected error
// would hand the allocator a wild address).
const std::set<std::string> kNotFailed = {"exit_group", "brk"};

bool isMemoryCall(const std::string& name) {
  return name == "mmap" || name == "mremap" || name == "munmap" || name == "brk";
}

bool isRead(const std::string& name) { return name == "read" || name == "pread64"; }
bool isWrite(const std::string& name) { return name == "write" || name == "pwrite64"; }

Role roleOfOpened(const TracedCall& open) {
  const std::string& arguments = open.arguments;
  if (arguments.find("O_DIRECTORY") != std::string::npos) return Role::directory;
  if (arguments.find("O_CREAT") != std::string::npos) return Role::temporary;
  if (arguments.find("O_RDONLY") != std::string::npos) return Role::input;
  return Role::other;
}

}  // namespace

std::vector<FailureCall> callsToFail(const std::vector<TracedCall>& calls,
                                     const std::string& name) {
  // The tool's start names the file too, among its arguments.
  auto first = std::find_if(calls.begin(), calls.end(), [&name](const TracedCall& call) {
    return call.name != "execve" &&
           call.arguments.find("\"" + name + "\"") != std::string::npos;
  });
  std::map<int, Role> roles = {{1, Role::standardOutput}};
  // The failure line follows from where the call comes: before the file is
  // first read, opening it for reading; a read of it, reading; then, until
  // the new content is first written, opening it for writing; after that,
  // writing.
  bool reading = false, writing = false, swapped = false, renamed = false;
  // Whether the temporary file's number is known yet.
  bool temporaryKnown = false;
  std::vector<FailureCall> toFail;
  for (auto at = first; at != calls.end(); ++at) {
    const TracedCall& call = *at;
    int fd = call.firstArgument();
    Role role = roles.contains(fd) ? roles[fd] : Role::other;
    reading = reading || (isRead(call.name) && role == Role::input);
    writing = writing || (isWrite(call.name) && role == Role::temporary);

    Expectation expected;
    expected.what = call.text() + ", the process's " + call.name + " #" +
                    std::to_string(call.occurrence);
    if (isMemoryCall(call.name)) {
      expected.message = "";
    } else if (isRead(call.name) && role == Role::input) {
      expected.message = "Error reading " + name + ".";
    } else if (!reading) {
      expected.message = "Error opening " + name + " for reading.";
    } else if (!writing) {
      expected.message = "Error opening " + name + " for writing.";
    } else {
      expected.message = "Error writing " + name + ".";
    }
    // A failed flush may have lost written data; new content written or
    // closed short is lost too; the rename is the commit itself.
    expected.mustFail =
        call.name == "fsync" || call.name == "fdatasync" ||
        call.name.starts_with("rename") ||
        ((isWrite(call.name) || call.name == "close") && role == Role::temporary);
    expected.outputMayBeLost = isWrite(call.name) && role == Role::standardOutput;
    expected.afterRename = renamed;
    // Until its number is known, the new file cannot be told from one put
    // at its name since: where the look at it fails, it stays, named.
    if ((call.name == "newfstatat" || call.name == "statx") && role == Role::temporary &&
        !temporaryKnown) {
      expected.leftoverNamed = true;
      temporaryKnown = true;
    }
    if (!kNotFailed.contains(call.name)) toFail.push_back({call, role, expected});

    // The commit is a rename over the file, or, after a swap of the names,
    // the removal of the original: until then a failure puts it back.
    const bool swap = call.arguments.find("RENAME_EXCHANGE") != std::string::npos;
    swapped = swapped || (swap && call.returned() == 0);
    renamed = renamed ||
              (call.name.starts_with("rename") && !swap && call.returned() == 0) ||
              (swapped && call.name == "unlinkat" && call.returned() == 0);
    if (call.name == "close") roles.erase(fd);
    if (call.name == "openat" && call.returned() >= 0) {
      roles[static_cast<int>(call.returned())] = roleOfOpened(call);
      if (roleOfOpened(call) == Role::temporary) temporaryKnown = false;
    }
  }
  return toFail;
}

std::vector<std::string> errorsFor(const TracedCall& call) {
  struct Row {
    std::set<std::string> calls;
    std::vector<std::string> errors;
  };
  static const std::vector<Row> kTable = {
      {{"read", "pread64"}, {"EIO", "EINTR"}},
      {{"write", "pwrite64"}, {"EIO", "ENOSPC", "EINTR"}},
      {{"fsync", "fdatasync", "sync_file_range"}, {"EIO", "ENOSPC"}},
      {{"close"}, {"EIO", "EINTR"}},
      {{"openat"}, {"EACCES", "EINTR"}},
      {{"faccessat", "faccessat2"}, {"EACCES", "EROFS"}},
      {{"renameat", "renameat2"}, {"EACCES"}},
      {{"fchmod", "fchown"}, {"EPERM"}},
      {{"flistxattr", "fgetxattr", "fsetxattr", "fremovexattr"},
       {"EPERM", "EACCES", "EOPNOTSUPP", "EIO"}},
      {{"getcwd", "readlink"}, {"EACCES"}},
      {{"fcntl"}, {"EACCES", "EAGAIN"}},
      {{"getrandom"}, {"EINTR"}},
      {{"fadvise64"}, {"EINVAL"}},
      {{"mmap", "mremap", "munmap"}, {"ENOMEM"}},
  };
  const std::string& name = call.name;
  std::vector<std::string> errors = {"EIO"};
  for (const Row& row : kTable) {
    if (row.calls.contains(name)) errors = row.errors;
  }
  // A status looked up by name can be refused; one of an open descriptor
  // fails only for the device's sake.
  if (name == "newfstatat" || name == "statx") {
    errors = {call.arguments.find(", \"\",") != std::string::npos ? "EIO" : "EACCES"};
  }
  // A new file's name may be taken, or no room left for it.
  if (name == "openat" && call.arguments.find("O_CREAT") != std::string::npos) {
    errors.insert(errors.end(), {"EEXIST", "ENOSPC"});
  }
  return errors;
}

Expectation expectationFor(const FailureCall& point, const std::string& error) {
  Expectation expected = point.expected;
  expected.what += ", failing with " + error;
  const std::string& name = point.call.name;
  bool onTheFile = point.role == Role::input || point.role == Role::temporary;
  if (error == "EINTR" && onTheFile && (isRead(name) || isWrite(name))) {
    expected.mustSucceed = true;
    expected.mustFail = false;
  }
  // strace fails a call without making it, so a failed close leaves its
  // descriptor open, as Linux's never does; a later step may then trip over
  // it (the last look finds the tool's own writer) and report that instead.
  if (name == "close") expected.message = "";
  // A lease refused with EAGAIN is how the system says that someone has the
  // file open for writing, and the run must say so.
  if (name == "fcntl" && error == "EAGAIN" &&
      point.call.arguments.find("F_SETLEASE") != std::string::npos &&
      expected.message.ends_with(".")) {
    expected.message.pop_back();
    expected.message += ": another process has it open for writing.";
  }
  // A directory that refuses the user the new file is named as the reason:
  // the file itself may be written.
  if (name == "openat" && error == "EACCES" &&
      point.call.arguments.find("O_CREAT") != std::string::npos) {
    expected.message = "Error writing " + kSweptName + ": its directory allows no new file.";
  }
  // An attribute call: which line a refusal gives depends on what the
  // attribute is. One that grants nothing may go without where it may not
  // be read or set; an I/O error, or any failure on an access list or a
  // security attribute, must refuse the rewrite. Root may give any file
  // away, so a refused change of owner is a refusal too.
  const bool attributeCall = name == "flistxattr" || name == "fgetxattr" ||
                             name == "fsetxattr" || name == "fremovexattr";
  if (attributeCall) {
    expected.message = "";
    const bool grantsNothing = point.call.arguments.find("\"user.") != std::string::npos;
    const bool refused = error == "EPERM" || error == "EACCES" || error == "EOPNOTSUPP";
    const bool decidesAccess = point.call.arguments.find("\"system.") != std::string::npos ||
                               point.call.arguments.find("\"security.") != std::string::npos;
    expected.attributeMayGo = grantsNothing && refused;
    if (error == "EIO" || decidesAccess) {
      expected.mustFail = true;
      expected.mustSucceed = false;
    }
  }
  if (name == "fchown" && ::geteuid() == 0) {
    expected.message = "Error writing " + kSweptName + ": its owner cannot be kept.";
    expected.mustFail = true;
  }
  return expected;
}

}  // namespace tsummary::tooltest
