#ifndef TSUMMARY_SUMMARY_POSIX_FILE_ATTRIBUTES_H_
#define TSUMMARY_SUMMARY_POSIX_FILE_ATTRIBUTES_H_

#include <optional>
#include <string>

#include "summary/file_status.h"
#include "summary/pass_failure.h"

namespace tsummary::posix {

/// Gives the file open as `to` what the file `original` (open as `from`)
/// has: its owner and group, its extended attributes, its access control
/// list (one of the attributes on Linux, apart from them on macOS) and its
/// permission bits. Whatever attributes `to` had of its own (those its
/// directory gives every new file) go first, so that it ends with the
/// original's and no others. What decides who may do what (the mode, the
/// access list, the attributes of the system and security namespaces, the
/// owner for root) is kept, or the rewrite is refused, whatever a call
/// answered; the new file's mode and access list are read back at the end
/// to be sure. Attributes that grant nothing go without where the user may
/// not set them or the file system has none. What the first write takes
/// off a file (a file capability, which goes into `capability`, empty for
/// none; for a user other than root, the set-ID bits) goes on again after
/// the last (restoreAfterWriting). Where a user other than root cannot keep
/// the owner, the new file is the user's, and the rewrite goes on only
/// where nobody gains or loses by it. Returns nothing, or the failure,
/// decided before the new file holds a byte:
/// - groupNotKept: the group cannot be kept either, and the owning group
///   gets other rights than everyone else (by its entry, masked, where the
///   original has an access list);
/// - ownerNotKept: root could not give the new file its owner; or the
///   original's owner (unless root) would not get from the new file, as a
///   non-owner, all that her owner's bits gave her;
/// - modeNotKept: a set-user-ID bit on a file whose owner is not kept, a
///   set-group-ID bit on one whose group is not, or a set-ID bit the
///   change of mode did not leave on the new file;
/// - accessListNotKept: the original's access list could not be read, or
///   the new file's, once set, does not grant the same;
/// - attributesNotKept: the original's attributes could not be listed, or
///   one of the system or security namespaces read or set;
/// - copyAttributes, with the errno of a failed change of permission bits
///   (or none, where the bits came out other than asked), or of an error
///   reading or setting an attribute that grants nothing, other than a
///   refusal or a file system without attributes.
std::optional<PassFailure> copyFileAttributes(int from, const FileStatus& original, int to,
                                              std::string& capability);

/// Gives the file open as `to`, once its content is written, what writing
/// it took off: the file capability `capability` (none where empty), and
/// the set-ID bits of `original`, checked to be on the file then. Returns
/// nothing, or the failure: modeNotKept where the bits are not all there;
/// attributesNotKept where the capability cannot be set; write, with the
/// errno of a failed change of mode.
std::optional<PassFailure> restoreAfterWriting(int to, const FileStatus& original,
                                               const std::string& capability);

}  // namespace tsummary::posix

#endif  // TSUMMARY_SUMMARY_POSIX_FILE_ATTRIBUTES_H_
