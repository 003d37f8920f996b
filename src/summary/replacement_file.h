#ifndef TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_
#define TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_

#include <sys/stat.h>

#include <string>

namespace tsummary {

/// The new content of a file, written to a temporary file beside it and put
/// in its place by one rename, so that the file is at every moment either
/// its old self or its complete new self. Until commit() succeeds the
/// original is never touched, and the destructor removes the temporary file.
///
/// Everything after open() works relative to an open descriptor of the
/// file's directory: a path that is swapped meanwhile cannot redirect it. A
/// path that is a symbolic link updates the file it points to and keeps the
/// link.
///
/// An interrupt, hangup or termination signal removes the temporary file
/// before the process ends; only SIGKILL or a crash can leave one behind,
/// recognisable by its name: "." + the file's name + ".tsummary-XXXXXXXX.tmp".
class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  /// Checks that `path` may be written and still names the file `original`
  /// describes, then creates the temporary file with the original's
  /// permission bits (and owner, group and extended attributes where
  /// permitted).
  bool open(const std::string& path, const struct stat& original);

  /// Where the new content goes.
  int fd() const { return fd_; }

  /// Flushes the new content to disk and closes it; call before commit().
  bool flushToDisk();

  /// Renames the new content over the file and flushes the directory.
  /// Fails, leaving the file as it is, if the name no longer denotes the
  /// original file.
  bool commit();

 private:
  bool stillNamesOriginal() const;

  int directoryFd_ = -1;
  int fd_ = -1;
  std::string targetName_;
  std::string temporaryName_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool committed_ = false;
};

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_REPLACEMENT_FILE_H_
