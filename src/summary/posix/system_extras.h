#ifndef TSUMMARY_SUMMARY_POSIX_SYSTEM_EXTRAS_H_
#define TSUMMARY_SUMMARY_POSIX_SYSTEM_EXTRAS_H_

// The calls that some POSIX systems have and others lack, each with the
// portable fallback that keeps the tool's promises where the call is
// missing. Which one a build uses is decided when it is configured; this is
// the only file that asks.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "summary/file_status.h"

namespace tsummary::posix {

/// The status of a file as the tool notes it.
FileStatus fileStatusOf(const struct stat& status);

/// The open() flags for a directory that is only looked into: one that may
/// be searched but not read is still usable where the system can say so.
int directoryLookupFlags();

/// Reads the symbolic link `name` in the directory open as `directory`:
/// its text in `text` and its status in `link`, both of the same link even
/// while others replace it. Returns 0 or errno (EINVAL where `name` is no
/// link).
int readLink(int directory, const char* name, std::string& text, struct stat& link);

/// The status of what `name` denotes in the directory open as `fd`, a
/// link itself rather than what it leads to, or of the file open as `fd`
/// where `name` is empty; and in `mount`, the mount it is on: the kernel's
/// id for it where the system tells it, the device's number otherwise
/// (which tells no two mounts of one file system apart). Returns 0 or errno.
int statusAndMount(int fd, const char* name, struct stat& status, std::uint64_t& mount);

/// Whether the directory open as `fd` is on the kernel's file system of
/// processes (Linux's /proc), whose links' texts name no file to be
/// followed: a process's root or working directory, or an open file.
bool holdsKernelLinks(int fd);

/// What a question about a file's attributes can get for an answer.
enum class Answer { no, yes, unknown };

/// Whether the file or directory open as `fd` is append-only or immutable:
/// such a file cannot be replaced, and in such a directory a file could be
/// created but never renamed or removed. No where the file system has no
/// such attributes; unknown where it does not say (a FUSE or network mount
/// whose server may still have them) or the system has no way to ask.
Answer forbidsReplacing(int fd);

/// Bits from the system's random source, or from the process's identity and
/// the clock where there is none.
std::uint64_t randomBits();

/// Hints that the file will be read once from start to end.
void adviseSequentialReading(int fd);

/// Hints that the bytes read at `offset` are not needed again.
void releaseCachedBytes(int fd, std::uint64_t offset, std::size_t length);

/// Takes a read lease on the file open read-only as `fd`. While it is
/// held, whoever opens the file for writing (or truncates it) waits until
/// it is given back, and leaseBroken() tells that someone waits. Returns 0;
/// EAGAIN when some process (this one included) has the file open for
/// writing already; another errno when no lease is to be had (the system
/// has none, leases are off, a file of another owner without the
/// privilege, a network file system): ENOTSUP where the build has none.
int takeReadLease(int fd);

/// Whether someone waits to write the file whose lease `fd` holds.
bool leaseBroken(int fd);

/// Gives the lease back: whoever waits goes on.
void giveBackLease(int fd);

/// Swaps, in one step, the files that two names in the directory open as
/// `directoryFd` denote. Returns 0 or errno; see cannotExchange().
int exchangeNames(int directoryFd, const char* first, const char* second);

/// Whether `error`, from exchangeNames, says that the system or the file
/// system cannot exchange names at all (FUSE and network file systems,
/// older kernels, other systems), rather than that this exchange failed.
bool cannotExchange(int error);

/// Makes the system ask the file system itself for the status of the file
/// open as `fd`, past any cache of attributes a FUSE or network client
/// keeps, so that the next fstat() shows the file as it is now. Nothing
/// where the system has no such request, or where it fails.
void refreshStatus(int fd);

/// Asks that what was written of the file so far be put on disk, if the
/// system takes such a hint.
void startWritingOut(int fd, std::uint64_t offset, std::uint64_t length);

/// Flushes the file to the disk itself, past any cache of the drive's that
/// fsync leaves alone on some systems. Returns 0 or errno.
int flushToStableStorage(int fd);

/// The file's extended attributes, with the calling conventions of the
/// system's own calls on an open file. Where there are none, every call
/// fails with ENOTSUP.
ssize_t listAttributes(int fd, char* names, std::size_t size);
ssize_t getAttribute(int fd, const char* name, void* value, std::size_t size);
int setAttribute(int fd, const char* name, const void* value, std::size_t size);
int removeAttribute(int fd, const char* name);

/// The value of the attribute `name` of the file open as `fd`, whole:
/// asked again where it grew in between. Returns 0 or errno.
int readAttribute(int fd, const char* name, std::string& value);

/// Whether `error`, from one of those calls, says that the file has no
/// attribute of that name (ENODATA or ENOATTR, by the system).
bool meansNoSuchAttribute(int error);

/// Gives the file open as `to` the access control list of the file open
/// as `from`, or none where it has none, on a system that keeps the lists
/// apart from the extended attributes (macOS): there a directory's
/// inherited entries go on every new file. Returns 0 or errno; 0 where the
/// lists are among the attributes, or where neither the system nor the
/// file system has any.
int copyAccessControlList(int from, int to);

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_SYSTEM_EXTRAS_H_
