#ifndef TSUMMARY_SUMMARY_ABILITIES_H_
#define TSUMMARY_SUMMARY_ABILITIES_H_

// What this build can tell and keep, which depends on the system it was
// built for: the promises behind these are kept wherever the system makes
// them possible, and the tests of each skip, saying why, where it does not.

namespace tsummary {

/// Whether a file that another process holds open for writing is seen, and
/// left alone.
inline constexpr bool kSeesOtherWriters =
#if TSUMMARY_HAVE_F_SETLEASE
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
/// carried over to the rewritten file.
inline constexpr bool kKeepsExtendedAttributes =
#if TSUMMARY_HAVE_LINUX_XATTR || TSUMMARY_HAVE_DARWIN_XATTR
    true;
#else
    false;
#endif

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_ABILITIES_H_
