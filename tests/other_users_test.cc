// End-to-end tests of what other users can do to a run: put a link, a mount
// or a second name where the walk meets the file, lead the name through the
// kernel's own links, or change the names in the moments between the
// tool's steps. Root, or a member of a shared group, is led to no file that
// whoever could have put the turn there could not have rewritten anyway;
// what someone else puts at a name stays theirs, where they put it.
//
// The users are real: files are given to them with chown, and what they do
// is done by a child process that has taken their ids. The moments are
// real too: strace stops the tool at a system call while the other user
// acts.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fault_fixture.h"
#include "summary/abilities.h"
#include "summary/posix/test_access_list.h"
#include "syscall_trace.h"
#include "tool_runner.h"

namespace tsummary::tooltest {
namespace {

#define SKIP_UNLESS_ROOT(why) \
  if (::geteuid() != 0) GTEST_SKIP() << "it takes root to " << (why)

// The users. kUser is also whom the tool runs as with
// RunOptions::unprivileged; kTeam is a group that she and kVictim share,
// as the groups their processes carry, unknown to the group database.
constexpr unsigned kUser = kUnprivilegedId;
constexpr unsigned kVictim = 65533;
constexpr unsigned kTeam = 65532;

// Root's file, which only root may read: a reactant file, so that a run
// led to it would rewrite it, and print its rows.
const std::string kSecret = "#ReactantName Secret\n0 x 31337\n1 x 4\n";
constexpr std::string_view kSecretMark = "31337";
const std::string kMine = "#ReactantName Mine\n0 x 1\n1 x 2\n";
// What the reading of kMine prints.
const std::string kMineRead = "Read a comment\nReading data \nRead 0 x 1\n";
const std::string kTheirs = "#ReactantName Theirs\n0 x 7\n";

// What follows the name on a refusal's line.
constexpr std::string_view kForeignLink = ": another user could have put a link on its way.";
constexpr std::string_view kForeignMount = ": another user could have put a mount on its way.";
constexpr std::string_view kForeignSecondName = ": another user could have given it a second name.";
constexpr std::string_view kKernelLink = ": a link on its way is the kernel's, not a path.";
constexpr std::string_view kReplaced = ": it was replaced or moved while it was being summarised.";

// Who does something: a user, her group, and the further groups her
// processes carry.
struct User {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups = {};
};

const User kRoot = {0, 0};

// Whoever runs the tests.
User self() { return {::geteuid(), ::getegid()}; }

// `who` when the tests run as root, who can be anyone; otherwise the one
// user they can be.
User anotherOrSelf(const User& who) { return ::geteuid() == 0 ? who : self(); }

// A user other than kUser whose own group is kUser's, as the group
// database knows her (a system account, say); kUser herself where there is
// none.
uid_t anotherMemberOfUsersGroup() {
  uid_t found = kUser;
  ::setpwent();
  while (const struct passwd* entry = ::getpwent()) {
    if (entry->pw_gid == kUser && entry->pw_uid != kUser && entry->pw_uid != 0) {
      found = entry->pw_uid;
      break;
    }
  }
  ::endpwent();
  return found;
}

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Does `act` as `who`, in a child process that has taken their ids (the
// tests' own, when they do not run as root); returns 0, or the errno of
// what failed.
int actAs(const User& who, const std::function<int()>& act) {
  const pid_t child = ::fork();
  if (child < 0) fail("fork");
  if (child == 0) {
    if (::geteuid() == 0 && who.uid != 0 &&
        (::setgroups(who.groups.size(), who.groups.data()) != 0 || ::setgid(who.gid) != 0 ||
         ::setuid(who.uid) != 0)) {
      ::_exit(errno);
    }
    ::_exit(act());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int errnoOf(int result) { return result == 0 ? 0 : errno; }

// A case's directory tree, made by root (or by whoever runs the tests) and
// given to its users.
class Tree {
 public:
  explicit Tree(std::string base) : base_(std::move(base)) {}
  const std::string& base() const { return base_; }
  std::string operator/(const std::string& name) const { return base_ + "/" + name; }

  void directory(const std::string& name, const User& owner, mode_t mode) const {
    if (::mkdir((*this / name).c_str(), 0700) != 0) fail("mkdir " + name);
    give(name, owner, mode);
  }
  void file(const std::string& name, const std::string& content, const User& owner,
            mode_t mode) const {
    writeFile(*this / name, content);
    give(name, owner, mode);
  }
  void fifo(const std::string& name, const User& owner, mode_t mode) const {
    if (::mkfifo((*this / name).c_str(), 0600) != 0) fail("mkfifo " + name);
    give(name, owner, mode);
  }
  void link(const std::string& target, const std::string& name, const User& owner) const {
    if (::symlink(target.c_str(), (*this / name).c_str()) != 0) fail("symlink " + name);
    if (::geteuid() == 0 && ::lchown((*this / name).c_str(), owner.uid, owner.gid) != 0) {
      fail("lchown " + name);
    }
  }
  // A second name for `existing`, a link itself if it is one.
  void hardLink(const std::string& existing, const std::string& name) const {
    if (::linkat(AT_FDCWD, (*this / existing).c_str(), AT_FDCWD, (*this / name).c_str(), 0) != 0) {
      fail("link " + existing + " as " + name);
    }
  }
  // `from` renamed to `to` by `who`'s own process, with nothing but their
  // own rights.
  void move(const User& who, const std::string& from, const std::string& to) const {
    const std::string source = *this / from, target = *this / to;
    if (int error = actAs(who, [&] { return errnoOf(::rename(source.c_str(), target.c_str())); })) {
      errno = error;
      fail(std::to_string(who.uid) + " renaming " + from + " to " + to);
    }
  }
  // The directory `name`'s access list lets `uid` write it too, besides
  // what its mode gives; false where its file system keeps no such list.
  bool letWrite(const std::string& name, uid_t uid) const {
    // Its owner, the named user, its group, the mask and others.
    const std::string value = accessControlList({{acl::kUserObject, 7, acl::kAnyId},
                                                 {acl::kUser, 7, uid},
                                                 {acl::kGroupObject, 5, acl::kAnyId},
                                                 {acl::kMask, 7, acl::kAnyId},
                                                 {acl::kOther, 5, acl::kAnyId}});
    if (::setxattr((*this / name).c_str(), "system.posix_acl_access", value.data(), value.size(),
                   0) == 0) {
      return true;
    }
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return false;
    fail("setxattr " + name);
  }
  // `from` mounted at `to` too.
  void bind(const std::string& from, const std::string& to) const {
    if (::mount((*this / from).c_str(), (*this / to).c_str(), nullptr, MS_BIND, nullptr) != 0) {
      fail("bind " + from + " at " + to);
    }
  }

 private:
  void give(const std::string& name, const User& owner, mode_t mode) const {
    const std::string at = *this / name;
    if (::geteuid() == 0 && ::chown(at.c_str(), owner.uid, owner.gid) != 0) fail("chown " + name);
    if (::chmod(at.c_str(), mode) != 0) fail("chmod " + name);
  }

  std::string base_;
};

// An entry as a snapshot sees it.
struct Entry {
  std::string kind;   // "directory", "file", "link", "fifo" or "other"
  long owner = -1;    // kAnyOwner where it is not compared
  std::string bytes;  // a file's content, a link's text
  bool operator==(const Entry&) const = default;
};
constexpr long kAnyOwner = -2;

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << entry.kind << " of " << entry.owner << ": " << ::testing::PrintToString(entry.bytes);
}

// Every entry under `base`, by its path there, mounts entered, links not
// followed: what was changed, added or removed anywhere shows.
using Snapshot = std::map<std::string, Entry>;
Snapshot snapshot(const std::string& base) {
  Snapshot entries;
  for (const auto& found : std::filesystem::recursive_directory_iterator(base)) {
    const std::string at = found.path().string();
    struct stat status;
    if (::lstat(at.c_str(), &status) != 0) fail("lstat " + at);
    Entry entry{"other", static_cast<long>(status.st_uid), {}};
    if (S_ISDIR(status.st_mode)) {
      entry.kind = "directory";
    } else if (S_ISREG(status.st_mode)) {
      entry.kind = "file";
      entry.bytes = readFile(at);
    } else if (S_ISLNK(status.st_mode)) {
      entry.kind = "link";
      entry.bytes = std::filesystem::read_symlink(found.path()).string();
    } else if (S_ISFIFO(status.st_mode)) {
      entry.kind = "fifo";
    }
    entries[found.path().lexically_relative(base).string()] = entry;
  }
  return entries;
}

// The mount points under `directory`, deepest first, as this process's
// table names them (a space, say, in octal).
std::vector<std::string> mountsUnder(const std::string& directory) {
  const std::string prefix = std::filesystem::weakly_canonical(directory).string() + "/";
  std::vector<std::string> found;
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    std::string unescaped;
    for (std::size_t at = 0; at < point.size(); ++at) {
      if (point[at] == '\\' && at + 3 < point.size()) {
        unescaped += static_cast<char>(std::stoi(point.substr(at + 1, 3), nullptr, 8));
        at += 3;
      } else {
        unescaped += point[at];
      }
    }
    if (unescaped.starts_with(prefix)) found.push_back(unescaped);
  }
  std::sort(found.begin(), found.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return found;
}

class OtherUsersTest : public FaultTest {
 protected:
  void SetUp() override {
    if (kWindowsProgram) {
      GTEST_SKIP() << "a Windows program has no owners, links or mounts of this kind";
    }
  }

  void TearDown() override {
    // Mounts go before the scratch directory, which is removed through them.
    for (const std::string& mount : mountsUnder(dir_.path())) {
      ::umount2(mount.c_str(), MNT_DETACH);
    }
  }

  // A directory of its own for each case, beside the others.
  std::string freshDirectory() {
    const std::string directory = path("case-" + std::to_string(++cases_));
    if (::mkdir(directory.c_str(), 0755) != 0) fail("mkdir " + directory);
    return directory;
  }

  // Whether a bind mount can be made here: root, in a namespace that lets
  // it mount.
  bool canBindMount() {
    const Tree tree(freshDirectory());
    tree.directory("from", kRoot, 0755);
    tree.directory("to", kRoot, 0755);
    const std::string to = tree / "to";
    if (::mount((tree / "from").c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    ::umount2(to.c_str(), MNT_DETACH);
    return true;
  }

  struct TrustCase {
    const char* what;
    std::function<void(const Tree&)> arrange;  // the case's tree, made in its directory
    std::string named;          // the name the tool is given, in that directory
    bool unprivileged = false;  // run as kUser, not as root
    std::string_view refusal = {};  // what follows the name on the line; none: a rewrite
    std::vector<std::string> rewritten = {};  // the names that show the rewrite then
  };

  // Runs each case in a fresh directory: it is refused with exactly its
  // line and nothing else (not a row read), or the file the name leads to
  // is rewritten; nothing else changes, nothing is left beside anything,
  // and root's secret is never printed.
  void expectEach(const std::vector<TrustCase>& cases) {
    for (const TrustCase& c : cases) {
      SCOPED_TRACE(c.what);
      const Tree tree(freshDirectory());
      c.arrange(tree);
      const Snapshot before = snapshot(tree.base());
      RunOptions options = tooltest::inDirectory(tree.base());
      options.unprivileged = c.unprivileged;
      const ToolRun run = runTool({c.named}, options);
      Snapshot expected = before, after = snapshot(tree.base());
      if (c.refusal.empty()) {
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        for (const std::string& name : c.rewritten) {
          ASSERT_EQ(expected.count(name), 1u) << name;
          expected[name].bytes = rewrittenBy(expected[name].bytes);
          // A member's rewrite of another member's file is hers.
          expected[name].owner = kAnyOwner;
          if (after.count(name) == 1) after[name].owner = kAnyOwner;
        }
      } else {
        EXPECT_EQ(run.exitStatus, 255);
        EXPECT_EQ(run.output, "Error reading " + c.named + std::string(c.refusal) +
                                  "\nError processing " + c.named + "\n");
      }
      EXPECT_EQ(run.output.find(kSecretMark), std::string::npos) << run.output;
      EXPECT_EQ(after, expected);
    }
  }

  // Whether unprivileged runs cannot reach the test's files.
  bool unreachable() { return !reachableUnprivileged(dir_.path()); }

 private:
  int cases_ = 0;
};

#define SKIP_IF_UNREACHABLE()                                               \
  if (unreachable())                                                        \
  GTEST_SKIP() << "the scratch directory is out of another user's reach: " \
                  "set TMPDIR to a directory others may search"

// Root runs over a user's tree, or a member in a group's: a link is
// followed where nobody but root, the caller, the owner of the file it
// leads to, or someone who may write that file could have put it.
TEST_F(OtherUsersTest, ALinkIsFollowedOnlyWhereNobodyElseCouldHavePutIt) {
  SKIP_UNLESS_ROOT("give links and directories to other users");
  SKIP_IF_UNREACHABLE();
  const User user{kUser, kUser}, victim{kVictim, kVictim};
  const User member{anotherMemberOfUsersGroup(), kUser};
  // Root's private file.
  auto system = [](const Tree& t) {
    t.directory("system", kRoot, 0700);
    t.file("system/run.txt", kSecret, kRoot, 0600);
  };
  // The user's home, with a directory of data that root's run is given.
  auto home = [&](const Tree& t) {
    t.directory("home", user, 0755);
    t.directory("home/data", user, 0755);
    t.file("home/data/run.txt", kMine, user, 0644);
  };
  // The victim's private file, and her link to it in a directory of the
  // group she shares with the user.
  auto shared = [&](const Tree& t) {
    t.directory("victim", victim, 0700);
    t.file("victim/private.txt", kSecret, victim, 0600);
    t.directory("shared", User{0, kTeam}, 02775);
    t.link("../victim/private.txt", "shared/notes", User{kVictim, kTeam});
  };
  // A directory of the user's own group, a member's file in it, and a
  // link to it.
  auto team = [&](const Tree& t, mode_t mode, const User& linkOwner) {
    t.directory("team", User{0, kUser}, 02775);
    t.file("team/data.txt", kMine, member, mode);
    t.link("data.txt", "team/latest", linkOwner);
  };
  // The user's link to her file, in a directory that anyone may write.
  auto everyones = [&](const Tree& t, mode_t mode) {
    home(t);
    t.directory("public", kRoot, mode);
    t.link("../home/data/run.txt", "public/run.txt", user);
  };
  std::vector<TrustCase> cases = {
      {.what = "root's link in the user's home, renamed by her into the place of the "
               "listed directory",
       .arrange =
           [&](const Tree& t) {
             system(t);
             home(t);
             t.link("../system", "home/.system", kRoot);
             t.move(user, "home/data", "home/data.old");
             t.move(user, "home/.system", "home/data");
           },
       .named = "home/data/run.txt",
       .refusal = kForeignLink},
      {.what = "root's link in the user's home, renamed by her into the place of the "
               "listed file",
       .arrange =
           [&](const Tree& t) {
             system(t);
             home(t);
             t.link(t / "system/run.txt", "home/.secret", kRoot);
             t.move(user, "home/data/run.txt", "home/data/run.old");
             t.move(user, "home/.secret", "home/data/run.txt");
           },
       .named = "home/data/run.txt",
       .refusal = kForeignLink},
      {.what = "the victim's link to her private file, where any member of her group "
               "could have put it",
       .arrange = shared,
       .named = "shared/notes",
       .refusal = kForeignLink},
      {.what = "the victim's link, moved by another member out of their group's "
               "directory into his home",
       .arrange =
           [&](const Tree& t) {
             shared(t);
             t.directory("home", user, 0755);
             t.move(User{kUser, kUser, {kTeam}}, "shared/notes", "home/run.txt");
           },
       .named = "home/run.txt",
       .refusal = kForeignLink},
      {.what = "root's link, given a second name in the user's home",
       .arrange =
           [&](const Tree& t) {
             system(t);
             home(t);
             t.link(t / "system/run.txt", "system/link", kRoot);
             t.hardLink("system/link", "home/run.txt");
           },
       .named = "home/run.txt",
       .refusal = kForeignLink},
      {.what = "a link in the group's directory to a file its members may only read",
       .arrange = [&](const Tree& t) { team(t, 0644, member); },
       .named = "team/latest",
       .refusal = kForeignLink},
      {.what = "root's link to root's file, in root's directory",
       .arrange =
           [](const Tree& t) {
             t.directory("system", kRoot, 0700);
             t.file("system/run.txt", kMine, kRoot, 0600);
             t.link("system/run.txt", "latest", kRoot);
           },
       .named = "latest",
       .rewritten = {"system/run.txt"}},
      {.what = "the user's link to her file, in her home",
       .arrange =
           [&](const Tree& t) {
             home(t);
             t.link("data/run.txt", "home/latest", user);
           },
       .named = "home/latest",
       .rewritten = {"home/data/run.txt"}},
      {.what = "the user's link to her directory, by its absolute path",
       .arrange =
           [&](const Tree& t) {
             home(t);
             t.link(t / "home/data", "home/here", user);
           },
       .named = "home/here/run.txt",
       .rewritten = {"home/data/run.txt"}},
      {.what = "the victim's link to her private file, in her private directory",
       .arrange =
           [&](const Tree& t) {
             t.directory("victim", victim, 0700);
             t.file("victim/private.txt", kMine, victim, 0600);
             t.link("private.txt", "victim/notes", victim);
           },
       .named = "victim/notes",
       .rewritten = {"victim/private.txt"}},
      {.what = "a member's link in the group's directory to a file all its members may "
               "write, run by a member",
       .arrange = [&](const Tree& t) { team(t, 0664, user); },
       .named = "team/latest",
       .unprivileged = true,
       .rewritten = {"team/data.txt"}},
      {.what = "the file's owner's link in the group's directory to a file all its "
               "members may write, run by another member",
       .arrange = [&](const Tree& t) { team(t, 0660, member); },
       .named = "team/latest",
       .unprivileged = true,
       .rewritten = {"team/data.txt"}},
      {.what = "the user's link to her file, in a directory anyone may write",
       .arrange = [&](const Tree& t) { everyones(t, 0777); },
       .named = "public/run.txt",
       .refusal = kForeignLink},
      // Under the sticky bit others cannot remove her link, but they could
      // have renamed one in from a place of theirs.
      {.what = "the user's link to her file, in a sticky directory anyone may write",
       .arrange = [&](const Tree& t) { everyones(t, 01777); },
       .named = "public/run.txt",
       .refusal = kForeignLink},
      {.what = "the user's link to her file, in her own directory inside a sticky one",
       .arrange =
           [&](const Tree& t) {
             home(t);
             t.directory("public", kRoot, 01777);
             t.directory("public/hers", user, 0755);
             t.link("../../home/data/run.txt", "public/hers/run.txt", user);
           },
       .named = "public/hers/run.txt",
       .rewritten = {"home/data/run.txt"}},
      {.what = "root's link to root's file, moved by the user out of her home into a "
               "sticky directory",
       .arrange =
           [&](const Tree& t) {
             system(t);
             home(t);
             t.directory("public", kRoot, 01777);
             t.link(t / "system/run.txt", "home/.secret", kRoot);
             t.move(user, "home/.secret", "public/run.txt");
           },
       .named = "public/run.txt",
       .refusal = kForeignLink},
  };
  // Root's link, renamed by the victim into a directory whose access list
  // lets her write it, leading to a file of root's that the directory's
  // group may write.
  auto listed = [&](const Tree& t, const std::string& to, const User& owner) {
    t.directory("victim", victim, 0755);
    t.directory("listed", kRoot, 0755);
    t.file("listed/run.txt", kSecret, kRoot, 0660);
    t.file("victim/run.txt", kMine, victim, 0644);
    t.link(to, "victim/latest", owner);
    if (!t.letWrite("listed", kVictim)) return false;
    t.move(victim, "victim/latest", "listed/latest");
    return true;
  };
  // Without the calls for extended attributes the tool sees no list, and
  // takes the mask the mode shows for the group's own bits.
  if (kKeepsExtendedAttributes && listed(Tree(freshDirectory()), "run.txt", kRoot)) {
    cases.push_back({.what = "root's link, put by another user where an access list lets her "
                             "write",
                     .arrange = [&](const Tree& t) { listed(t, "run.txt", kRoot); },
                     .named = "listed/latest",
                     .refusal = kForeignLink});
    cases.push_back({.what = "her own link to her file, put where an access list lets her write",
                     .arrange = [&](const Tree& t) { listed(t, "../victim/run.txt", victim); },
                     .named = "listed/latest",
                     .rewritten = {"victim/run.txt"}});
  }
  expectEach(cases);
}

// A mount is crossed where nobody but those trusted could have put it:
// root's mount of a root-only directory in a user's tree is refused,
// wherever she moves it.
TEST_F(OtherUsersTest, AMountIsCrossedOnlyWhereNobodyElseCouldHavePutIt) {
  SKIP_UNLESS_ROOT("mount a directory and give directories to other users");
  if (!canBindMount()) GTEST_SKIP() << "mounting is not permitted here (it needs CAP_SYS_ADMIN)";
  if (!kSeesEveryMount) {
    GTEST_SKIP() << "this build sees a mount only where it holds another file system, and "
                    "the test's bind mounts hold this one";
  }
  SKIP_IF_LAUNCHED("an emulator need not pass on the kernel's mount ids, which alone tell "
                   "the test's bind mounts, of this file system, apart");
  const User user{kUser, kUser};
  auto vault = [](const Tree& t, const std::string& content) {
    t.directory("vault", kRoot, 0700);
    t.file("vault/run.txt", content, kRoot, 0600);
  };
  // A mount point in a directory of the user's.
  auto box = [&](const Tree& t) {
    t.directory("home", user, 0755);
    t.directory("home/box", user, 0755);
    t.directory("home/box/mnt", user, 0755);
  };
  expectEach({
      {.what = "root's mount of a root-only directory in the user's home",
       .arrange =
           [&](const Tree& t) {
             vault(t, kSecret);
             box(t);
             t.bind("vault", "home/box/mnt");
           },
       .named = "home/box/mnt/run.txt",
       .refusal = kForeignMount},
      {.what = "root's mount of a root-only directory, its parent renamed by the user "
               "into the listed path",
       .arrange =
           [&](const Tree& t) {
             vault(t, kSecret);
             box(t);
             t.directory("home/data", user, 0755);
             t.file("home/data/run.txt", kMine, user, 0644);
             t.bind("vault", "home/box/mnt");
             t.move(user, "home/data", "home/data.old");
             t.move(user, "home/box", "home/data");
           },
       .named = "home/data/mnt/run.txt",
       .refusal = kForeignMount},
      {.what = "root's mount of its private file over a file in the user's home",
       .arrange =
           [&](const Tree& t) {
             vault(t, kSecret);
             t.directory("home", user, 0755);
             t.file("home/run.txt", kMine, user, 0644);
             t.bind("vault/run.txt", "home/run.txt");
           },
       .named = "home/run.txt",
       .refusal = kForeignMount},
      {.what = "root's mount of its directory in its own tree",
       .arrange =
           [&](const Tree& t) {
             vault(t, kMine);
             t.directory("mnt", kRoot, 0755);
             t.bind("vault", "mnt");
           },
       .named = "mnt/run.txt",
       .rewritten = {"mnt/run.txt", "vault/run.txt"}},
      {.what = "a mount of the user's own directory in her home",
       .arrange =
           [&](const Tree& t) {
             box(t);
             t.directory("home/own", user, 0755);
             t.file("home/own/run.txt", kMine, user, 0644);
             t.bind("home/own", "home/box/mnt");
           },
       .named = "home/box/mnt/run.txt",
       .rewritten = {"home/box/mnt/run.txt", "home/own/run.txt"}},
  });
}

// A file with a second name is taken where nobody but those trusted could
// have given it: root's file linked into a user's home (as she could
// where fs.protected_hardlinks is 0) is refused. A file with one name
// needs no one's trust, in a group's directory as anywhere.
TEST_F(OtherUsersTest, ASecondNameIsTakenOnlyWhereNobodyElseCouldHaveGivenIt) {
  SKIP_UNLESS_ROOT("give files and directories to other users");
  SKIP_IF_UNREACHABLE();
  const User user{kUser, kUser};
  const User member{anotherMemberOfUsersGroup(), kUser};
  // Root's file, given a second name in the user's home.
  auto linkedIntoHome = [&](const std::string& content, const User& group, mode_t mode) {
    return [=](const Tree& t) {
      t.directory("system", kRoot, 0700);
      t.file("system/run.txt", content, User{0, group.gid}, mode);
      t.directory("home", user, 0755);
      t.hardLink("system/run.txt", "home/run.txt");
    };
  };
  auto team = [&](const Tree& t, mode_t mode) {
    t.directory("team", User{0, kUser}, 02775);
    t.file("team/run.txt", kMine, member, mode);
  };
  expectEach({
      {.what = "root's file for its group (0640), given a second name in the user's home",
       .arrange = linkedIntoHome(kSecret, User{0, kTeam}, 0640),
       .named = "home/run.txt",
       .refusal = kForeignSecondName},
      {.what = "root's private file, given a second name in the user's home",
       .arrange = linkedIntoHome(kSecret, kRoot, 0600),
       .named = "home/run.txt",
       .refusal = kForeignSecondName},
      {.what = "root's file that the user's group may write, given a second name in her home",
       .arrange = linkedIntoHome(kMine, user, 0660),
       .named = "home/run.txt",
       .rewritten = {"home/run.txt"}},
      {.what = "the user's file with a second name in her home",
       .arrange =
           [&](const Tree& t) {
             t.directory("home", user, 0755);
             t.file("home/run.txt", kMine, user, 0644);
             t.hardLink("home/run.txt", "home/copy.txt");
           },
       .named = "home/run.txt",
       .rewritten = {"home/run.txt"}},
      {.what = "root's file with a second name in root's directory",
       .arrange =
           [](const Tree& t) {
             t.directory("system", kRoot, 0700);
             t.file("system/run.txt", kMine, kRoot, 0600);
             t.hardLink("system/run.txt", "system/again.txt");
           },
       .named = "system/run.txt",
       .rewritten = {"system/run.txt"}},
      {.what = "a file its members may write, with a second name in the group's directory, "
               "run by a member",
       .arrange =
           [&](const Tree& t) {
             team(t, 0664);
             t.hardLink("team/run.txt", "team/copy.txt");
           },
       .named = "team/run.txt",
       .unprivileged = true,
       .rewritten = {"team/run.txt"}},
      {.what = "another member's file (0664) with one name in the group's directory, "
               "run by a member",
       .arrange = [&](const Tree& t) { team(t, 0664); },
       .named = "team/run.txt",
       .unprivileged = true,
       .rewritten = {"team/run.txt"}},
      {.what = "another member's file (0660) with one name in the group's directory, "
               "run by a member",
       .arrange = [&](const Tree& t) { team(t, 0660); },
       .named = "team/run.txt",
       .unprivileged = true,
       .rewritten = {"team/run.txt"}},
  });
}

// A user in her own tree: her links, absolute or not, to her files and
// directories, and her files' second names, all lead to her files. Run as
// an ordinary user (kUser when the tests run as root).
TEST_F(OtherUsersTest, AUsersOwnLinksAndSecondNamesLeadToHerFiles) {
  SKIP_IF_UNREACHABLE();
  const bool root = ::geteuid() == 0;
  const User user = anotherOrSelf(User{kUser, kUser});
  auto home = [&](const Tree& t) {
    t.directory("home", user, 0755);
    t.directory("home/data", user, 0755);
    t.file("home/data/a.txt", kMine, user, 0644);
    t.file("home/data/b.txt", kMine, user, 0600);
    t.hardLink("home/data/b.txt", "home/data/b2.txt");
    t.link("data/a.txt", "home/a-link", user);
    t.link("data", "home/d-link", user);
    t.link(t / "home/data/a.txt", "home/absolute", user);
    t.link("data/b.txt", "home/b-link", user);
  };
  expectEach({
      {.what = "her link to her file",
       .arrange = home,
       .named = "home/a-link",
       .unprivileged = root,
       .rewritten = {"home/data/a.txt"}},
      {.what = "her link to her directory",
       .arrange = home,
       .named = "home/d-link/a.txt",
       .unprivileged = root,
       .rewritten = {"home/data/a.txt"}},
      {.what = "her link to her file by its absolute path",
       .arrange = home,
       .named = "home/absolute",
       .unprivileged = root,
       .rewritten = {"home/data/a.txt"}},
      {.what = "her file with a second name",
       .arrange = home,
       .named = "home/data/b.txt",
       .unprivileged = root,
       .rewritten = {"home/data/b.txt"}},
      {.what = "her link to her file with a second name",
       .arrange = home,
       .named = "home/b-link",
       .unprivileged = root,
       .rewritten = {"home/data/b.txt"}},
  });
}

// The kernel's links (/proc) name no path: their text is what the kernel
// shows of a file, not how to reach it. None is followed, whoever owns it,
// however it is reached; the file is left as it is.
TEST_F(OtherUsersTest, TheKernelsLinksAreNeverFollowed) {
  if (!kRefusesKernelLinks) GTEST_SKIP() << "the tool was built for a system without /proc";
  SKIP_IF_LAUNCHED("an emulator shows the launched tool a /proc of its own making");
  const Tree tree(freshDirectory());
  const std::string absolute = std::filesystem::absolute(tree / "run.txt").string();
  const std::string fromHere =
      std::filesystem::relative(tree / "run.txt", std::filesystem::current_path()).string();
  tree.file("run.txt", kMine, self(), 0644);
  tree.link("/proc/self/cwd/run.txt", "latest", self());
  const Snapshot before = snapshot(tree.base());
  for (const std::string& named : {"/proc/self/root" + absolute,
                                   "/proc/" + std::to_string(::getpid()) + "/cwd/" + fromHere,
                                   std::string("/proc/self/cwd/run.txt"), std::string("latest")}) {
    const ToolRun run = runTool({named}, tooltest::inDirectory(tree.base()));
    EXPECT_EQ(run.exitStatus, 255) << named;
    EXPECT_EQ(run.output, "Error reading " + named + std::string(kKernelLink) +
                              "\nError processing " + named + "\n");
    EXPECT_EQ(snapshot(tree.base()), before) << named;
  }
}

// What a run held at a system call came to.
struct HeldOutcome {
  ToolRun run;
  bool held = false;     // the tool came to the call, and was held there
  bool stalled = false;  // it did not end by itself once let go
  std::vector<TracedCall> calls;
  std::optional<TracedCall> heldAfter;  // the call it was held after
};

// Other users act while strace holds the tool at a system call.
class OtherUsersRaceTest : public OtherUsersTest {
 protected:
  void SetUp() override {
    OtherUsersTest::SetUp();
    if (IsSkipped()) return;
    SKIP_IF_LAUNCHED("strace would hold up the launcher's calls, not the tool's");
    SKIP_UNLESS_STRACE_IS_FOUND();
    // strace runs as the tool does, an ordinary user's too, and writes here.
    traces_ = path("traces");
    ASSERT_EQ(::mkdir(traces_.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(traces_.c_str(), 0777), 0);
  }

  // Runs the tool with `arguments`, as `options` say, under strace, which
  // stops it once the call `at` has returned; `act` then does what the
  // other party does, and the tool is let go. Should the run not end by
  // itself then, `release` lets it go (it stalled), so that the test ends
  // anyway.
  HeldOutcome runHeld(const std::vector<std::string>& arguments, const RunOptions& options,
                      const TracedCall& at, const std::function<void()>& act,
                      const std::function<void()>& release = [] {}) {
    HeldRun run(findStrace(), traces_ + "/trace.log", stopAfter(at), arguments, options);
    HeldOutcome held;
    held.held = run.held();
    if (held.held) {
      act();
      held.stalled = !run.finishesByItself(release);
    }
    held.run = run.finish();
    held.calls = run.calls();
    if (run.heldAfter() != nullptr) held.heldAfter = *run.heldAfter();
    std::remove((traces_ + "/trace.log").c_str());
    return held;
  }

  // The calls the tool makes as `options` say on `arguments`. As the tool
  // makes the same calls on the same tree, a run now tells the next which
  // to hold; the tree is made afresh by `arrange` in the directory that it
  // returns.
  std::vector<TracedCall> callsOf(const std::function<std::string()>& arrange,
                                  const std::vector<std::string>& arguments,
                                  RunOptions options) {
    options.workingDirectory = arrange();
    return tracedRun(findStrace(), traces_ + "/trace.log", arguments, options);
  }

  // The name of the temporary file of run.txt in `directory`; "" if none.
  static std::string temporaryIn(const std::string& directory) {
    for (const std::string& name : listDirectory(directory)) {
      if (isLeftoverOf(name, "run.txt")) return name;
    }
    return "";
  }

  std::string traces_;
};

// The settlement. Just before the swap, someone renames a file of theirs
// onto the new file's name: the swap puts their file at the name and the
// original under the temporary name. The tool swaps back and removes
// nothing: the name holds the original, the temporary name their file,
// both as they were.
TEST_F(OtherUsersRaceTest, AFileRenamedOntoTheNewFilesNameIsSwappedBackAndKept) {
  if (!kExchangesNames) GTEST_SKIP() << "this build renames over the file: no swap to undo";
  const bool root = ::geteuid() == 0;
  const User user{kUser, kUser}, victim{kVictim, kVictim};
  struct Case {
    const char* what;
    bool needsRoot;
    User directoryOwner;
    mode_t directoryMode;
    User fileOwner;
    bool unprivileged;  // the tool runs as kUser, not as root
    User party;         // who renames their file onto the temporary name
  } cases[] = {
      {"another process of the file's owner", false, self(), 0755, self(), false, self()},
      {"the directory's owner, while root runs over her directory", true, victim, 0755, victim,
       false, victim},
      {"another member of the group, in their group's directory, while a member runs", true,
       User{0, kUser}, 02775, user, true, User{kVictim, kVictim, {kUser}}},
  };
  for (const Case& c : cases) {
    // Without root, the one user there is stands for them all.
    if (c.needsRoot && !root) continue;
    SCOPED_TRACE(c.what);
    if (c.unprivileged && unreachable()) continue;
    auto arrange = [&](const Tree& t) {
      t.directory("dir", c.directoryOwner, c.directoryMode);
      t.file("dir/run.txt", kMine, c.fileOwner, 0664);
      t.file("dir/theirs.txt", kTheirs, User{c.party.uid, c.directoryOwner.gid}, 0644);
      return t / "dir";
    };
    RunOptions options;
    options.unprivileged = c.unprivileged;
    const std::vector<TracedCall> calls =
        callsOf([&] { return arrange(Tree(freshDirectory())); }, {"run.txt"}, options);
    SKIP_IF_NOTHING_WAS_TRACED(calls);
    // Held just before the swap.
    const TracedCall* const beforeSwap = callBefore(calls, [](const TracedCall& call) {
      return call.name == "renameat2";
    });
    ASSERT_NE(beforeSwap, nullptr) << "the traced run swapped no names";
    const Tree tree(freshDirectory());
    const std::string directory = arrange(tree);
    const std::string originalNumber = fileNumberOf(directory + "/run.txt");
    const std::string theirNumber = fileNumberOf(directory + "/theirs.txt");
    options.workingDirectory = directory;
    std::string temporary;
    Snapshot acted;
    const HeldOutcome held = runHeld({"run.txt"}, options, *beforeSwap, [&] {
      temporary = temporaryIn(directory);
      const std::string from = directory + "/theirs.txt", to = directory + "/" + temporary;
      EXPECT_EQ(actAs(c.party, [&] { return errnoOf(::rename(from.c_str(), to.c_str())); }), 0);
      acted = snapshot(directory);
    });
    ASSERT_TRUE(held.held) << "the tool never came to the swap: " << held.run.output;
    ASSERT_FALSE(temporary.empty());
    EXPECT_EQ(held.run.exitStatus, 255) << held.run.output;
    EXPECT_EQ(held.run.output, kMineRead + "Done reading data; writing back\n"
                                           "Error writing run.txt" + std::string(kReplaced) +
                                           "\nError processing run.txt\n");
    EXPECT_EQ(acted.at(temporary), (Entry{"file", static_cast<long>(c.party.uid), kTheirs}));
    EXPECT_EQ(snapshot(directory), acted);
    EXPECT_EQ(fileNumberOf(directory + "/run.txt"), originalNumber);
    EXPECT_EQ(fileNumberOf(directory + "/" + temporary), theirNumber);
    EXPECT_EQ(listDirectory(directory), (Names{temporary, "run.txt"}));
  }
}

// Between the new file's creation and its second open by name (the watch),
// the directory's owner renames something of hers onto its name: a FIFO,
// which no one will ever open for writing, a link, or a file. None is
// waited on, followed or taken for the new file: the run ends with a
// failure, the original as it was and her thing where she put it.
TEST_F(OtherUsersRaceTest, WhatIsPutAtTheNewFilesNameBeforeItIsWatchedIsNeitherWaitedOnNorTaken) {
  const User party = anotherOrSelf(User{kVictim, kVictim});
  auto arrange = [&](const Tree& t) {
    t.directory("dir", party, 0755);
    t.file("dir/run.txt", kMine, party, 0644);
    t.file("dir/theirs.txt", kTheirs, party, 0644);
    return t / "dir";
  };
  auto isCreation = [](const TracedCall& call) {
    return call.arguments.find("O_CREAT") != std::string::npos &&
           call.arguments.find(".tsummary-") != std::string::npos;
  };
  const std::vector<TracedCall> calls =
      callsOf([&] { return arrange(Tree(freshDirectory())); }, {"run.txt"}, RunOptions{});
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  const auto creation = std::find_if(calls.begin(), calls.end(), isCreation);
  ASSERT_NE(creation, calls.end()) << "the traced run made no temporary file";
  struct Case {
    const char* what;
    std::function<void(const Tree&)> make;  // her thing, as dir/thing
  } cases[] = {
      {"a FIFO", [&](const Tree& t) { t.fifo("dir/thing", party, 0644); }},
      {"a link to her other file",
       [&](const Tree& t) { t.link("theirs.txt", "dir/thing", party); }},
      {"a file", [&](const Tree& t) { t.file("dir/thing", kTheirs, party, 0644); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tree tree(freshDirectory());
    const std::string directory = arrange(tree);
    c.make(tree);
    const std::string originalNumber = fileNumberOf(directory + "/run.txt");
    std::string temporary;
    Snapshot acted;
    // Held as the creating call returns: the new file exists, and is open
    // for writing, but not yet for the watch.
    const HeldOutcome held = runHeld(
        {"run.txt"}, tooltest::inDirectory(directory), *creation,
        [&] {
          temporary = temporaryIn(directory);
          const std::string from = directory + "/thing", to = directory + "/" + temporary;
          EXPECT_EQ(actAs(party, [&] { return errnoOf(::rename(from.c_str(), to.c_str())); }), 0);
          acted = snapshot(directory);
        },
        [&] {
          // A FIFO's reader waits for a writer: one comes, and goes.
          const int fd = ::open((directory + "/" + temporary).c_str(), O_WRONLY | O_NONBLOCK);
          if (fd >= 0) ::close(fd);
        });
    ASSERT_TRUE(held.held) << "the tool never made the new file: " << held.run.output;
    ASSERT_FALSE(temporary.empty());
    ASSERT_TRUE(held.heldAfter && isCreation(*held.heldAfter))
        << "the call held was not the new file's creation";
    EXPECT_FALSE(held.stalled) << "the run waited on what was put at the new file's name";
    EXPECT_EQ(held.run.exitStatus, 255) << held.run.output;
    EXPECT_EQ(held.run.output, kMineRead + "Done reading data; writing back\n"
                                           "Error opening run.txt for writing.\n"
                                           "Error processing run.txt\n");
    EXPECT_EQ(snapshot(directory), acted);
    EXPECT_EQ(fileNumberOf(directory + "/run.txt"), originalNumber);
    EXPECT_EQ(acted.at("run.txt").bytes, kMine);
  }
}

// The path changes between the reading and the write side: strace holds
// the tool at its first write to standard output, the reading's lines,
// and the owner of the tree moves a directory on the way. The write side
// finds another file, or none, and refuses; a name that still leads to
// the file read is rewritten there.
TEST_F(OtherUsersRaceTest, APathChangedBetweenTheReadingAndTheWriteSideIsARefusal) {
  const User party = anotherOrSelf(User{kVictim, kVictim});
  const std::string named = "home/a/d/run.txt";
  struct Case {
    const char* what;
    std::function<void(const Tree&)> act;  // what the tree's owner does
    std::string rewritten = {};            // where the rewrite lands; none: a refusal
  } cases[] = {
      {"its directory is moved away",
       [&](const Tree& t) { t.move(party, "home/a/d", "home/a/d.old"); }},
      {"a directory higher up is moved away",
       [&](const Tree& t) { t.move(party, "home/a", "home/a.old"); }},
      {"its directory is moved, and another made in its place with a file of that name",
       [&](const Tree& t) {
         t.move(party, "home/a/d", "home/a/d.old");
         t.directory("home/a/d", party, 0755);
         t.file("home/a/d/run.txt", kTheirs, party, 0644);
       }},
      {"its directory is moved, and a file put in its place",
       [&](const Tree& t) {
         t.move(party, "home/a/d", "home/a/d.old");
         t.file("home/a/d", kTheirs, party, 0644);
       }},
      {"its directory is moved, and root's link to root's directory renamed into its place",
       [&](const Tree& t) {
         t.move(party, "home/a/d", "home/a/d.old");
         t.move(party, "home/a/.system", "home/a/d");
       }},
      {"its directory is moved, and a link to its new place put in its place",
       [&](const Tree& t) {
         t.move(party, "home/a/d", "home/a/d.old");
         t.link("d.old", "home/a/d", party);
       },
       "home/a/d.old/run.txt"},
  };
  auto arrange = [&](const Tree& tree) {
    tree.directory("home", party, 0755);
    tree.directory("home/a", party, 0755);
    tree.directory("home/a/d", party, 0755);
    tree.file(named, kMine, party, 0644);
    return tree.base();
  };
  // Which of the process's writes is the first to standard output: a
  // sanitizer's runtime, say, may write elsewhere before it.
  const std::vector<TracedCall> calls =
      callsOf([&] { return arrange(Tree(freshDirectory())); }, {named}, RunOptions{});
  SKIP_IF_NOTHING_WAS_TRACED(calls);
  const auto firstOutput = std::find_if(calls.begin(), calls.end(), [](const TracedCall& call) {
    return call.name == "write" && call.firstArgument() == 1;
  });
  ASSERT_NE(firstOutput, calls.end()) << "the traced run wrote no lines";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Tree tree(freshDirectory());
    arrange(tree);
    // Root's file of that name, and root's link to its directory, which
    // sits in her tree (left there by an installer, say).
    tree.directory("system", anotherOrSelf(kRoot), 0700);
    tree.file("system/run.txt", kSecret, anotherOrSelf(kRoot), 0600);
    tree.link(tree / "system", "home/a/.system", anotherOrSelf(kRoot));
    Snapshot acted;
    const HeldOutcome held =
        runHeld({named}, tooltest::inDirectory(tree.base()), *firstOutput, [&] {
          c.act(tree);
          acted = snapshot(tree.base());
        });
    ASSERT_TRUE(held.held) << "the tool never wrote its lines: " << held.run.output;
    // The call held came after the reading, before the write side.
    ASSERT_TRUE(held.heldAfter && held.heldAfter->name == "write" &&
                held.heldAfter->firstArgument() == 1);
    const auto write = std::find_if(held.calls.begin(), held.calls.end(),
                                    [](const auto& call) { return call.stoppedAfter; });
    EXPECT_TRUE(std::any_of(held.calls.begin(), write, [](const auto& call) {
      return call.name == "pread64" &&
             call.arguments.find("#ReactantName Mine") != std::string::npos;
    })) << "the tool was held before it read the file";
    EXPECT_TRUE(std::none_of(held.calls.begin(), write, [](const auto& call) {
      return call.arguments.find(".tsummary-") != std::string::npos;
    })) << "the tool was held after it made the new file";
    if (c.rewritten.empty()) {
      EXPECT_EQ(held.run.exitStatus, 255) << held.run.output;
      EXPECT_EQ(held.run.output, kMineRead + "Done reading data; writing back\nError writing " +
                                     named + std::string(kReplaced) + "\nError processing " +
                                     named + "\n");
    } else {
      EXPECT_EQ(held.run.exitStatus, 0) << held.run.output;
      acted.at(c.rewritten).bytes = rewrittenBy(kMine);
    }
    EXPECT_EQ(held.run.output.find(kSecretMark), std::string::npos) << held.run.output;
    EXPECT_EQ(snapshot(tree.base()), acted);
  }
}

}  // namespace
}  // namespace tsummary::tooltest
