#include "boarddata/file_copy.h"

#include <memory>
#include <string>

#include "boarddata/short_text.h"
#include "platform/dos_error.h"

namespace boarddata {

namespace {

using platform::DosError;
using platform::ErrorPlace;

// 64 KiB blocks for speed; the loop and its stop rules do not depend on the block size.
constexpr std::size_t kBlockSize = 64 * 1024;

constexpr ErrorPlace kSourceRead{0x000A, 0x0010};
constexpr ErrorPlace kTargetWrite{0x000A, 0x0020};
constexpr ErrorPlace kTargetCommit{0x000A, 0x0030};
constexpr ErrorPlace kSourceClose{0x000A, 0x0040};
constexpr ErrorPlace kTargetClose{0x000A, 0x0050};

// True when `target`, a name resolved for creating, names an existing file that is the
// source file at `sourcePath`: the same path (a spelling that differs in letter case), or
// the same file through a symbolic or a hard link. Creating the target would then empty
// the source.
bool NamesSameFile(platform::HostFiles& host, const platform::ResolvedName& target,
                   const std::string& sourcePath) {
  if (target.error != DosError::None) return false;
  platform::HostFileStatus targetStatus, sourceStatus;
  // A target that does not exist (or cannot be looked at) is not the source; Create
  // then reports what is wrong with it.
  if (host.Status(target.hostPath, &targetStatus) != 0) return false;
  if (target.hostPath == sourcePath) return true;
  return host.Status(sourcePath, &sourceStatus) == 0 &&
         targetStatus.device == sourceStatus.device && targetStatus.inode == sourceStatus.inode;
}

}  // namespace

CopyResult CopyFile(platform::DosFiles& files, std::string_view source, std::string_view target) {
  // The names are texts of capacity 255; equal texts name the same file, nothing is done.
  const ShortText sourceName = ShortText::Of(source);
  const ShortText targetName = ShortText::Of(target);
  if (sourceName == targetName) return CopyResult::SameName;

  // Read and write access: a read-only source counts as not opened. A blank or empty
  // name names no file and fails here too.
  // A run-time error leaves the files open; their handles close them then.
  platform::DosFile in;
  if (files.Open(sourceName.View(), platform::OpenAccess::ReadWrite, &in) != DosError::None)
    return CopyResult::SourceNotOpened;

  // Different texts may still name the one file (DOS names ignore letter case). Creating
  // the target would then empty the source before a byte is copied, so nothing is done,
  // as for equal names. The target is resolved once, for this test and the Create: its
  // directory, which holds every listing and backup, is read at most once per copy.
  const platform::ResolvedName targetPath = files.ResolveForCreate(targetName.View());
  if (NamesSameFile(files.Host(), targetPath, in.HostPath())) {
    platform::CheckDos(files.Close(in), kSourceClose);
    return CopyResult::SameName;
  }

  platform::DosFile out;
  if (files.Create(targetPath, &out, targetName.View()) != DosError::None) {
    platform::CheckDos(files.Close(in), kSourceClose);
    return CopyResult::TargetNotCreated;
  }

  auto buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
  bool complete = true;
  for (;;) {
    std::size_t got = 0;
    platform::CheckDos(files.Read(in, buffer.get(), kBlockSize, &got), kSourceRead);
    if (got == 0) break;
    const platform::WriteOutcome written = files.Write(out, buffer.get(), got);
    // A full disk shows as a write that stored less; any other failure stops the run.
    if (!written.diskFull) platform::CheckDos(written.error, kTargetWrite);
    if (written.diskFull || written.stored < got) {
      complete = false;
      break;
    }
  }

  // The backup must be on disk before the caller empties the listing it copies.
  if (complete && files.Commit(out) != DosError::None)
    platform::RaiseRunTimeError(DosError::DiskWriteError, kTargetCommit);
  platform::CheckDos(files.Close(in), kSourceClose);
  platform::CheckDos(files.Close(out), kTargetClose);
  return complete ? CopyResult::Complete : CopyResult::ShortCopy;
}

}  // namespace boarddata
