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
constexpr ErrorPlace kProbeClose{0x000A, 0x0060};

// Closes a file that a run-time error leaves open; the normal paths close it themselves
// and check the result.
class FileGuard {
 public:
  explicit FileGuard(platform::DosFiles& files) : files_(files) {}
  ~FileGuard() {
    if (open_) files_.Close(file);
  }
  void Opened() { open_ = true; }
  void Close(ErrorPlace place) {
    open_ = false;
    platform::CheckDos(files_.Close(file), place);
  }

  platform::DosFile file;

 private:
  platform::DosFiles& files_;
  bool open_ = false;
};

// True when `name` names an existing file that is the file at `hostPath`: the same path
// (a spelling that differs in letter case), or the same file through a symbolic or a
// hard link. Creating the target would then empty the source.
bool NamesSameFile(platform::DosFiles& files, std::string_view name, const std::string& hostPath) {
  platform::DosFile probe;
  if (files.Open(name, platform::OpenAccess::Read, &probe) != DosError::None) return false;
  bool same = probe.hostPath == hostPath;
  platform::HostFileStatus target, source;
  if (!same && files.Host().Status(probe.hostPath, &target) == 0 &&
      files.Host().Status(hostPath, &source) == 0)
    same = target.device == source.device && target.inode == source.inode;
  platform::CheckDos(files.Close(probe), kProbeClose);
  return same;
}

}  // namespace

CopyResult CopyFile(platform::DosFiles& files, std::string_view source, std::string_view target) {
  // The names are texts of capacity 255; equal texts name the same file, nothing is done.
  const ShortText sourceName = ShortText::Of(source);
  const ShortText targetName = ShortText::Of(target);
  if (sourceName == targetName) return CopyResult::SameName;

  // Read and write access: a read-only source counts as not opened. A blank or empty
  // name names no file and fails here too.
  FileGuard in(files);
  if (files.Open(sourceName.View(), platform::OpenAccess::ReadWrite, &in.file) != DosError::None)
    return CopyResult::SourceNotOpened;
  in.Opened();

  // Different texts may still name the one file (DOS names ignore letter case). Creating
  // the target would then empty the source before a byte is copied, so nothing is done,
  // as for equal names.
  if (NamesSameFile(files, targetName.View(), in.file.hostPath)) {
    in.Close(kSourceClose);
    return CopyResult::SameName;
  }

  FileGuard out(files);
  if (files.Create(targetName.View(), &out.file) != DosError::None) {
    in.Close(kSourceClose);
    return CopyResult::TargetNotCreated;
  }
  out.Opened();

  auto buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
  bool complete = true;
  for (;;) {
    std::size_t got = 0;
    platform::CheckDos(files.Read(in.file, buffer.get(), kBlockSize, &got), kSourceRead);
    if (got == 0) break;
    const platform::WriteOutcome written = files.Write(out.file, buffer.get(), got);
    // A full disk shows as a write that stored less; any other failure stops the run.
    if (!written.diskFull) platform::CheckDos(written.error, kTargetWrite);
    if (written.diskFull || written.stored < got) {
      complete = false;
      break;
    }
  }

  // The backup must be on disk before the caller empties the listing it copies.
  if (complete && files.Commit(out.file) != DosError::None)
    platform::RaiseRunTimeError(DosError::DiskWriteError, kTargetCommit);
  in.Close(kSourceClose);
  out.Close(kTargetClose);
  return complete ? CopyResult::Complete : CopyResult::ShortCopy;
}

}  // namespace boarddata
