#ifndef TSUMMARY_TESTS_SSHFS_MOUNT_H_
#define TSUMMARY_TESTS_SSHFS_MOUNT_H_

// A directory of this machine mounted with sshfs: a FUSE network file
// system without a network. The mount talks to an ssh server of its own,
// started on a free loopback port with keys and configuration made for it,
// and both go away with the object, mount, processes and files alike,
// however the test ends.
//
// Unlike a local disk, the mount keeps what it learnt of a file for about
// 20 seconds: a change made in the served directory behind its back may
// not be seen through it until then, so a test gives each file it changes
// there a name of its own.

#include <memory>
#include <string>

namespace tsummary::tooltest {

class SshfsMount {
 public:
  /// Mounts `serverDirectory` at a fresh mount point. Returns nullptr, with
  /// the reason in `whyNot`, where no mount can be had: not root (the server
  /// logs in as root), openssh-server or sshfs missing, no FUSE, or a mount
  /// that failed (with the ends of the server's and sshfs's logs).
  /// The object must die in the thread that made it: its processes are told
  /// to end when that thread does.
  static std::unique_ptr<SshfsMount> start(const std::string& serverDirectory,
                                           std::string& whyNot);

  /// Unmounts, stops sshfs and the server, waiting for each, and removes the
  /// keys, configuration and logs.
  ~SshfsMount();

  SshfsMount(const SshfsMount&) = delete;
  SshfsMount& operator=(const SshfsMount&) = delete;

  /// Where `serverDirectory` shows.
  const std::string& mountPoint() const { return mountPoint_; }

 private:
  SshfsMount() = default;

  // The reason why the mount did not come up, "" once it did.
  std::string bringUp(const std::string& serverDirectory);
  std::string startServer();
  std::string mount(const std::string& serverDirectory);
  bool mounted() const;

  std::string scratch_;     // keys, configuration, logs and the mount point
  std::string mountPoint_;
  int port_ = 0;
  int serverPid_ = -1;
  int sshfsPid_ = -1;
};

}  // namespace tsummary::tooltest

#endif  // TSUMMARY_TESTS_SSHFS_MOUNT_H_
