// Replacing a file by a new one beside it: the new file gets a name of the programs' own
// pattern in the same directory, the owner, group and permission bits of the file it
// replaces, and is renamed over that file once it is on disk (platform/replace/commit_batch.h),
// so that no name ever holds a partly written file.
//
// The names: ".<name>.<pid>-<counter>.lstnew" for a new file beside <name>, and
// ".<name>.lstready" for the complete new content of a file that has to be rewritten in
// place (where a rename could not keep its owner). A DOS name is at most 8.3 and never
// starts with a dot, so neither can be a board file, and the clean-up of a later run
// recognises them exactly. They are only ever made with O_EXCL and opened without
// following a symbolic link.
#pragma once

#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/pinned_name.h"
#include "platform/host/host_files.h"
#include "platform/host/host_path.h"

namespace platform {

// A name for a new file beside `path` that no other run and no earlier call gives.
std::string NewNameBeside(const std::string& path);
// Creates a new file beside `path` under a name NewNameBeside gives (the next one when a
// name is taken by another run) and puts that name in `newPath`. `dosName`: the DOS name
// the file stands for, for the diagnostics. Returns 0 or the errno of the create.
HostResult CreateNewBeside(DosFiles& files, const std::string& path, DosFile* file,
                           std::string* newPath, std::string_view dosName);
// The name of the complete new content of `path` waiting to be rewritten into it.
std::string ReadyNameBeside(const std::string& path);
// True when `entry`, a name in a directory, is one NewNameBeside (or ReadyNameBeside)
// gives for a file named exactly `base` in that directory, by any process. Letter case
// counts: a name that differs from `base` only in it is another file's.
bool IsNewNameOf(std::string_view entry, std::string_view base);
bool IsReadyNameOf(std::string_view entry, std::string_view base);
// A name under which the ready file `readyPath` is kept aside, never to be applied:
// "<readyPath>.stale" for the first attempt, then "<readyPath>.stale-2" and so on.
std::string SetAsideNameOf(const std::string& readyPath, int attempt);
// Where the clean-up keeps a copy of what the file `path` held before it finished a
// rewrite in place over content it cannot tell the origin of: ".<name>.lstkept", then
// ".<name>.lstkept-2" and so on for `attempt` 2, 3, ... No run applies or removes it.
std::string KeptNameOf(const std::string& path, int attempt);

// True for the errnos of a file system that cannot give a file a second name.
bool IsNoLinksErrno(int err);

// Where a file made at `path` goes when `path` is a symbolic link to nothing (through any
// chain of links): the name the last link points to, a relative target taken from the
// link's own directory; `path` itself when it is no link. A chain of links that does not
// end gives ELOOP; a failed look-up its errno.
[[nodiscard]] int DanglingLinkTarget(HostFiles& host, const std::string& path, std::string* target);

// A new file, open for writing, that is to replace `targetPath`.
struct Replacement {
  DosFile file;
  std::string newPath;
  // The file replaced: symbolic links on the way resolved, so that a link to a listing
  // stays a link and the file it points to is replaced, in its own directory.
  std::string targetPath;
  // False when the old file's owner or group could not be given to the new one: the old
  // file must then be rewritten in place instead.
  bool keepsOwnership = true;
  // The DOS name of the file replaced, for the diagnostics; "" when unknown.
  std::string dosName;
  // The name replaced, pinned in its directory with the file it named when it was checked
  // (and backed up and read); the new file is `newName` in that directory. The rename
  // goes only where the name still names that file.
  PinnedName target;
  std::string newName;
  // The directory of the listing's backup, where it is another than the target's: it is
  // brought to disk before the rename (a file system may make the rename durable before a
  // link made in another directory). Empty: nothing to bring to disk first.
  std::string backupDirectory;
};

// Creates the new file that is to replace the file `hostPath` names (or that is to be
// created there, when there is none yet; through a symbolic link to nothing, where the
// link points). Only a regular file is replaced: a directory, a FIFO, a device or a
// socket there, directly or through links, is AccessDenied, as is a read-only file. A
// directory that lets no file be created, or a failing look-up, is the error returned.
// `dosName`: the DOS name of the file, for the diagnostics. `pinned`: the file as its
// backup pinned it (taken over; the links at `hostPath` are then not looked at again);
// nullptr: `hostPath` is pinned here, a symbolic link that the link rule refuses raising
// error 5. A dry run makes the same checks and creates nothing: `out` then names the
// target alone.
DosResult CreateReplacement(DosFiles& files, const std::string& hostPath, Replacement* out,
                            std::string_view dosName = {}, PinnedName* pinned = nullptr,
                            bool dryRun = false);
// The second half of CreateReplacement, for a caller that makes the checks first (a dry
// run's) and creates the new file only once it is needed: creates the new file beside
// `out->targetPath` in the directory `out->target` pins and gives it the owner, group
// and permission bits of the file pinned there (keepsOwnership false where the owner or
// group cannot be given). On another failure nothing of it stays.
DosResult CreateReplacementFile(DosFiles& files, Replacement* out);

// Rewrites the file `targetPath` (DOS name `targetDosName`, for the diagnostics) in place
// with the bytes of `sourcePath` and brings it to disk; its owner, group, mode and other
// names stay. Failures raise the run-time error at `place`.
void RewriteInPlace(DosFiles& files, const std::string& sourcePath, const std::string& targetPath,
                    ErrorPlace place, std::string_view targetDosName = {});
// The same from the open file `in`, read from where it stands; `in` is closed.
void RewriteInPlace(DosFiles& files, DosFile& in, const std::string& targetPath, ErrorPlace place,
                    std::string_view targetDosName = {});

}  // namespace platform
