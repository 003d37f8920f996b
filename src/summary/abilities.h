#ifndef TSUMMARY_SUMMARY_ABILITIES_H_
#define TSUMMARY_SUMMARY_ABILITIES_H_

// What this build can tell and keep, which depends on the system it was
// built for: the promises behind these are kept wherever the system makes
// them possible, and the tests of each skip, saying why, where it does not.
// Also what kind of program it is, which decides how some promises show.

namespace tsummary {

/// Whether a file that another process holds open for writing is seen, and
/// left alone. Windows tells by its sharing rules.
inline constexpr bool kSeesOtherWriters =
#if TSUMMARY_HAVE_F_SETLEASE || TSUMMARY_PLATFORM_WINDOWS
    true;
#else
    false;
#endif

/// Whether the new file takes the file's name by a swap of the two names
/// (where the file system can), which lets a version that someone renamed
/// over the file, or a writer that came, have the name back. Windows and
/// systems other than Linux and macOS have no such swap.
inline constexpr bool kExchangesNames =
#if TSUMMARY_HAVE_RENAME_EXCHANGE || TSUMMARY_HAVE_RENAME_SWAP
    true;
#else
    false;
#endif

/// Whether the file's status is asked of a FUSE or network file system's
/// server itself, past what its client keeps for some seconds, so that a
/// change made there just before or during a run is seen at once.
inline constexpr bool kAsksServersAfresh =
#if TSUMMARY_HAVE_STATX
    true;
#else
    false;
#endif

/// Whether an append-only or immutable directory is seen before a temporary
/// file is made in it (one that could then be neither renamed nor removed).
inline constexpr bool kSeesFrozenDirectories =
#if TSUMMARY_HAVE_FS_IOC_GETFLAGS || TSUMMARY_HAVE_ST_FLAGS
    true;
#else
    false;
#endif

/// Whether extended attributes (access control lists among them) are
/// carried over to the rewritten file. On Windows the access control list
/// is carried over with the rest of the security descriptor, but there are
/// no extended attributes in this sense.
inline constexpr bool kKeepsExtendedAttributes =
#if TSUMMARY_HAVE_LINUX_XATTR || TSUMMARY_HAVE_DARWIN_XATTR
    true;
#else
    false;
#endif

/// Whether every mount on a file's path is seen, a bind mount of a
/// directory of the same file system included, rather than only a mount
/// that holds another file system.
inline constexpr bool kSeesEveryMount =
#if TSUMMARY_HAVE_STATX_MNT_ID
    true;
#else
    false;
#endif

/// Whether the kernel's own links (Linux's /proc), whose text is no path,
/// are told apart and refused rather than followed by their text.
inline constexpr bool kRefusesKernelLinks =
#if TSUMMARY_HAVE_PROC_SUPER_MAGIC
    true;
#else
    false;
#endif

/// Whether the tool is a Windows program. Its console lines then end with
/// CR LF; interrupts reach it as console events (Ctrl-C, Ctrl-Break, the
/// console closing), not as signals; and a file has no permission bits,
/// owner or group for it to keep.
inline constexpr bool kWindowsProgram =
#if TSUMMARY_PLATFORM_WINDOWS
    true;
#else
    false;
#endif

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_ABILITIES_H_
