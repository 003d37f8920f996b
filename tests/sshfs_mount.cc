#include "sshfs_mount.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "tool_runner.h"

namespace tsummary::tooltest {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Absolute: the server starts each session by running itself again.
constexpr const char* kServer = "/usr/sbin/sshd";
constexpr const char* kSftpServer = "/usr/lib/openssh/sftp-server";
constexpr const char* kServerPackageHint = "the Debian package openssh-server";

// Where PATH finds `name`; "" when it does not.
std::string findProgram(const std::string& name) {
  const char* variable = std::getenv("PATH");
  const std::string directories = variable != nullptr ? variable : "/usr/bin:/bin";
  std::size_t at = 0;
  for (;;) {
    std::size_t end = directories.find(':', at);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(at, end - at);
    std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == directories.size()) return "";
    at = end + 1;
  }
}

// Starts `command`, its program's path first, with nothing on its standard
// input and its output and errors added to `log`, and the NAME=VALUE
// settings of `environment` added to its environment. Returns its process
// id, or -1.
pid_t startProgram(const std::vector<std::string>& command, const std::string& log,
                   const std::vector<std::string>& environment = {}) {
  // Everything is made before the fork: the child only calls what is safe
  // between fork and exec.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> settings = environment;
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  for (char** setting = environ; *setting != nullptr; ++setting) envp.push_back(*setting);
  envp.push_back(nullptr);
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t parent = ::getpid();
  pid_t child = input >= 0 && output >= 0 ? ::fork() : -1;
  if (child == 0) {
    // Should the test process die before its destructors run, the server
    // and sshfs end with it; sshfs unmounts as it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::dup2(output, STDERR_FILENO);
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    // The tests ignore SIGPIPE for themselves.
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  if (input >= 0) ::close(input);
  if (output >= 0) ::close(output);
  return child;
}

// Runs `command` to its end; returns its exit status as the shell sees it.
int runProgram(const std::vector<std::string>& command, const std::string& log) {
  const pid_t pid = startProgram(command, log);
  return pid < 0 ? 127 : waitForTool(pid);
}

// Whether the child `pid` has ended; reaps it if so, and forgets it.
bool ended(int& pid) {
  if (pid < 0) return true;
  int status = 0;
  const pid_t result = ::waitpid(pid, &status, WNOHANG);
  if (result == 0 || (result < 0 && errno == EINTR)) return false;
  pid = -1;
  return true;
}

// A descriptor that becomes readable once the process `pid` has ended; -1
// if none can be had.
int endOf(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

// What wakes a wait: a descriptor, and the news it gives.
struct Waker {
  enum News {
    ended,     // a process's end (endOf): news once, and for good
    changed,   // the mount table changed (POLLPRI): read again to hear more
    received,  // a datagram came: `done` takes it
  };
  int fd;
  News news;
};

// Waits until `done` holds, looking again each time one of `wakers` has
// news, or until `guard` is up, which only guards against a hang or gives a
// process its grace before it is stopped; says which. The descriptors are
// closed.
bool waitUntil(const std::function<bool()>& done, const std::vector<Waker>& wakers,
               milliseconds guard) {
  std::vector<pollfd> events;
  for (const Waker& waker : wakers) {
    const short wanted = waker.news == Waker::changed ? POLLPRI : POLLIN;
    events.push_back({waker.fd, wanted, 0});
  }
  const auto until = std::chrono::steady_clock::now() + guard;
  bool held = false;
  for (;;) {
    held = done();
    if (held) break;
    const auto left =
        std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 ||
        ::poll(events.data(), events.size(), static_cast<int>(left.count())) < 0) {
      break;
    }
    for (std::size_t at = 0; at < events.size(); ++at) {
      if (events[at].revents == 0) continue;
      if (wakers[at].news == Waker::ended) {
        ::close(events[at].fd);
        events[at].fd = -1;
      } else if (wakers[at].news == Waker::changed) {
        char buffer[4096];
        ::lseek(events[at].fd, 0, SEEK_SET);
        while (::read(events[at].fd, buffer, sizeof buffer) > 0) {
        }
      }
    }
  }
  for (const pollfd& event : events) {
    if (event.fd >= 0) ::close(event.fd);
  }
  return held;
}

// Waits for the child `pid` to end, for as long as `grace`; reaps it if so.
bool waitForEnd(int& pid, milliseconds grace) {
  if (pid < 0) return true;
  return waitUntil([&pid] { return ended(pid); }, {{endOf(pid), Waker::ended}}, grace);
}

// Ends the child `pid`: it has `grace` to end of itself, then as much
// again after a SIGTERM, then it is killed. Never leaves it unreaped.
void stop(int& pid, milliseconds grace) {
  if (waitForEnd(pid, grace)) return;
  ::kill(pid, SIGTERM);
  if (waitForEnd(pid, grace)) return;
  ::kill(pid, SIGKILL);
  waitForTool(pid);
  pid = -1;
}

// The processes whose parent is `pid`, but those that have ended and wait
// for it to reap them.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    std::ifstream in(entry.path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    // The name in parentheses may hold anything, spaces and ")" included.
    const std::size_t close = line.rfind(')');
    char state = 0;
    int parent = 0;
    if (close != std::string::npos &&
        std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 &&
        parent == pid && state != 'Z') {
      children.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
  }
  return children;
}

// The last lines of `path`, indented, for a reason.
std::string tailOf(const std::string& path, std::size_t lines = 12) {
  std::ifstream in(path);
  std::deque<std::string> last;
  for (std::string line; std::getline(in, line);) {
    last.push_back(line);
    if (last.size() > lines) last.pop_front();
  }
  std::string text = "\n  " + std::filesystem::path(path).filename().string() + ":";
  if (last.empty()) text += " (nothing)";
  for (const std::string& line : last) text += "\n    " + line;
  return text;
}

std::string contentOf(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool writeText(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// A loopback port that nothing listens on now, or 0.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// A path as both configuration files take it, spaces and all.
std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// The mount points of this process's mount namespace, as
// /proc/self/mountinfo writes them (spaces and the like in octal).
std::string asInMountInfo(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      escaped += octal;
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace

std::unique_ptr<SshfsMount> SshfsMount::start(const std::string& serverDirectory,
                                              std::string& whyNot) {
  std::unique_ptr<SshfsMount> mount(new SshfsMount);
  whyNot = mount->bringUp(serverDirectory);
  if (!whyNot.empty()) return nullptr;
  return mount;
}

std::string SshfsMount::bringUp(const std::string& serverDirectory) {
  if (::geteuid() != 0) {
    return "it needs root: the ssh server the test starts logs in as root";
  }
  for (const char* program : {kServer, kSftpServer}) {
    if (::access(program, X_OK) != 0) {
      return std::string("no ") + program + " (" + kServerPackageHint +
             "; tools/install-build-deps sshfs installs it)";
    }
  }
  const std::string keygen = findProgram("ssh-keygen");
  const std::string sshfs = findProgram("sshfs");
  if (keygen.empty()) return "no ssh-keygen (the Debian package openssh-client)";
  if (sshfs.empty()) {
    return "no sshfs (the Debian package sshfs; tools/install-build-deps sshfs installs it)";
  }
  const int fuse = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) return std::string("no FUSE here: /dev/fuse: ") + std::strerror(errno);
  ::close(fuse);

  const char* parent = std::getenv("TMPDIR");
  std::string pattern = parent != nullptr && *parent != '\0' ? parent : "/tmp";
  pattern += "/tsummary-sshfs-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    return "cannot make a scratch directory " + pattern + ": " + std::strerror(errno);
  }
  // Canonical, to be found in the mount table as it is.
  std::error_code error;
  scratch_ = std::filesystem::canonical(pattern, error).string();
  if (error) {
    scratch_ = pattern;
    return "cannot resolve " + pattern + ": " + error.message();
  }

  // The server shuts its unprivileged half up in this directory, which the
  // package's service makes at boot, where there is a service.
  if (::mkdir("/run/sshd", 0755) != 0 && errno != EEXIST) {
    return std::string("cannot make /run/sshd: ") + std::strerror(errno);
  }
  const std::string keyLog = scratch_ + "/ssh-keygen.log";
  for (const char* key : {"host_key", "client_key"}) {
    if (runProgram({keygen, "-q", "-t", "ed25519", "-N", "", "-C", "tsummary-test", "-f",
                    scratch_ + "/" + key},
                   keyLog) != 0) {
      return "ssh-keygen failed:" + tailOf(keyLog);
    }
  }
  // The client knows the server's key beforehand, under an alias that does
  // not depend on the port, and trusts no other.
  if (!writeText(scratch_ + "/authorized_keys", contentOf(scratch_ + "/client_key.pub"), 0600) ||
      !writeText(scratch_ + "/known_hosts",
                 "tsummary-test-server " + contentOf(scratch_ + "/host_key.pub"), 0600) ||
      !writeText(scratch_ + "/ssh_config",
                 "Host *\n"
                 "  User root\n"
                 "  HostKeyAlias tsummary-test-server\n"
                 "  IdentityFile " + quoted(scratch_ + "/client_key") + "\n"
                 "  IdentitiesOnly yes\n"
                 "  UserKnownHostsFile " + quoted(scratch_ + "/known_hosts") + "\n"
                 "  GlobalKnownHostsFile /dev/null\n"
                 "  StrictHostKeyChecking yes\n"
                 "  UpdateHostKeys no\n"
                 "  BatchMode yes\n"
                 "  PasswordAuthentication no\n"
                 "  LogLevel ERROR\n",
                 0600)) {
    return "cannot write the keys' files in " + scratch_ + ": " + std::strerror(errno);
  }
  if (std::string why = startServer(); !why.empty()) return why;
  return mount(serverDirectory);
}

std::string SshfsMount::startServer() {
  const std::string config = scratch_ + "/sshd_config";
  const std::string log = scratch_ + "/sshd.log";
  // The port is free when chosen but may be taken before the server binds
  // it: the server then ends at once, and another port is tried.
  for (int attempt = 0; attempt < 3; ++attempt) {
    port_ = freePort();
    if (port_ == 0) return std::string("no free loopback port: ") + std::strerror(errno);
    if (!writeText(config,
                   "Port " + std::to_string(port_) + "\n"
                   "ListenAddress 127.0.0.1\n"
                   "HostKey " + quoted(scratch_ + "/host_key") + "\n"
                   "PidFile " + quoted(scratch_ + "/sshd.pid") + "\n"
                   "AuthorizedKeysFile " + quoted(scratch_ + "/authorized_keys") + "\n"
                   "PermitRootLogin prohibit-password\n"
                   "PasswordAuthentication no\n"
                   "KbdInteractiveAuthentication no\n"
                   "UsePAM no\n"
                   "StrictModes no\n"
                   "Subsystem sftp " + std::string(kSftpServer) + "\n",
                   0600)) {
      return "cannot write " + config + ": " + std::strerror(errno);
    }
    // In the foreground, as a child of this process, to be waited for. It
    // says when it listens as it would tell systemd, by a datagram to the
    // socket its environment names.
    const std::string notify = scratch_ + "/ready";
    std::remove(notify.c_str());
    const int ready = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (ready < 0 || notify.size() >= sizeof address.sun_path) {
      if (ready >= 0) ::close(ready);
      return "no socket for the ssh server to say it is ready on";
    }
    std::strcpy(address.sun_path, notify.c_str());
    if (::bind(ready, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(ready);
      return "cannot bind " + notify + ": " + std::strerror(errno);
    }
    serverPid_ =
        startProgram({kServer, "-D", "-f", config, "-E", log}, log, {"NOTIFY_SOCKET=" + notify});
    if (serverPid_ < 0) {
      ::close(ready);
      return std::string("cannot start ") + kServer;
    }
    bool died = false, listening = false;
    const bool up = waitUntil(
        [&] {
          char message[256];
          const ssize_t got = ::recv(ready, message, sizeof message - 1, MSG_DONTWAIT);
          if (got > 0) {
            message[got] = '\0';
            listening = listening || std::strstr(message, "READY=1") != nullptr;
          }
          died = !listening && ended(serverPid_);
          return died || listening;
        },
        {{::dup(ready), Waker::received}, {endOf(serverPid_), Waker::ended}}, seconds(60));
    ::close(ready);
    std::remove(notify.c_str());
    if (up && listening) return "";
    if (!died) return "the ssh server never said it listens, within a minute:" + tailOf(log);
  }
  return "the ssh server would not start:" + tailOf(log);
}

std::string SshfsMount::mount(const std::string& serverDirectory) {
  mountPoint_ = scratch_ + "/mount";
  if (::mkdir(mountPoint_.c_str(), 0755) != 0) {
    return "cannot make " + mountPoint_ + ": " + std::strerror(errno);
  }
  const std::string log = scratch_ + "/sshfs.log";
  const std::string served = std::filesystem::absolute(serverDirectory).string();
  // In the foreground, to be waited for. The ssh configuration is given as
  // a file name of its own rather than in an ssh command line, which sshfs
  // would split at spaces.
  sshfsPid_ = startProgram({findProgram("sshfs"), "-f", "-F", scratch_ + "/ssh_config", "-p",
                            std::to_string(port_), "-o", "reconnect,workaround=rename",
                            "root@127.0.0.1:" + served, mountPoint_},
                           log);
  if (sshfsPid_ < 0) return "cannot start sshfs";
  // The mount table says when it changes, and sshfs's end when it fails.
  bool died = false;
  const bool up = waitUntil(
      [this, &died] {
        died = ended(sshfsPid_);
        return died || mounted();
      },
      {{::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC), Waker::changed},
       {endOf(sshfsPid_), Waker::ended}},
      seconds(60));
  if (!up || died) {
    return std::string(died ? "sshfs failed to mount " : "sshfs did not mount within a minute ") +
           served + ":" + tailOf(log) + tailOf(scratch_ + "/sshd.log");
  }
  // Mounted is not yet served: sshfs asks for the directory only now.
  struct stat status;
  if (::stat(mountPoint_.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return "the mount of " + served + " shows no directory: " + std::strerror(errno) +
           tailOf(log) + tailOf(scratch_ + "/sshd.log");
  }
  return "";
}

bool SshfsMount::mounted() const {
  if (mountPoint_.empty()) return false;
  std::ifstream table("/proc/self/mountinfo");
  const std::string wanted = asInMountInfo(mountPoint_);
  for (std::string line; std::getline(table, line);) {
    // The fifth field is the mount point.
    std::istringstream fields(line);
    std::string field;
    for (int i = 0; i < 5 && fields >> field; ++i) {
    }
    if (field == wanted) return true;
  }
  return false;
}

SshfsMount::~SshfsMount() {
  bool detached = false;
  if (mounted()) {
    const std::string unmount = findProgram("fusermount");
    if (unmount.empty() ||
        runProgram({unmount, "-u", "-q", mountPoint_}, scratch_ + "/unmount.log") != 0 ||
        mounted()) {
      // Busy, say, with a file left open: detached all the same, and gone
      // once the last user lets go, which sshfs would wait for.
      detached = ::umount2(mountPoint_.c_str(), MNT_DETACH) == 0;
    }
  }
  // Unmounted, sshfs ends by itself, and its connection with it.
  stop(sshfsPid_, detached ? seconds(1) : seconds(10));
  // The server's session ends once that connection is closed; waited for,
  // so that it does not outlive the server that would reap it.
  if (serverPid_ > 0) {
    const pid_t server = serverPid_;
    auto endsOf = [server] {
      std::vector<Waker> ends;
      for (pid_t session : childrenOf(server)) ends.push_back({endOf(session), Waker::ended});
      return ends;
    };
    auto over = [server] { return childrenOf(server).empty(); };
    // A session ends by itself once its connection is closed.
    if (!waitUntil(over, endsOf(), seconds(10))) {
      for (pid_t session : childrenOf(server)) ::kill(session, SIGTERM);
      waitUntil(over, endsOf(), seconds(5));
    }
  }
  // The server runs in the foreground, so the process started is the one
  // its pid file names, and it is this process's to wait for.
  if (serverPid_ > 0) {
    ::kill(serverPid_, SIGTERM);
    stop(serverPid_, seconds(10));
  }
  // Never while anything is still mounted there: that would remove the
  // served files through the mount.
  if (!scratch_.empty() && !mounted()) {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_, ignored);
  }
}

}  // namespace tsummary::tooltest
