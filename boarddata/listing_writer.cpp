#include "boarddata/listing_writer.h"

#include <cerrno>
#include <map>
#include <vector>

#include "boarddata/backup_name.h"
#include "platform/host_path.h"

namespace boarddata {

namespace {

using platform::DosError;
using platform::ErrorPlace;

constexpr ErrorPlace kCleanUpPlace{0x000C, 0x0060};
constexpr ErrorPlace kRewritePlace{0x000C, 0x0070};
constexpr ErrorPlace kReadyPlace{0x000C, 0x0080};
constexpr ErrorPlace kCopiedBackupPlace{0x000C, 0x0090};
constexpr ErrorPlace kOwnRewritePlace{0x000C, 0x00A0};
constexpr ErrorPlace kAfterRewritePlace{0x000C, 0x00B0};

// Looks beside one name after another; each directory is read once.
class InterruptedRunCleanUp {
 public:
  explicit InterruptedRunCleanUp(platform::DosFiles& files) : files_(files) {}

  // Cleans up beside the file `dosName` names (beside the place it is to take, when it
  // does not exist yet); a name that cannot name a file, or names a directory, a FIFO or
  // a device, is left alone: no run can have written such a listing anew.
  void Beside(std::string_view dosName) {
    // A file that is not there yet (a main listing before the first run) may still have
    // new files beside the place it is to take.
    platform::ResolvedName name = files_.ResolveExisting(dosName);
    std::string real;
    if (name.error == DosError::None) {
      if (files_.Host().RealPath(name.hostPath, &real) != 0) return;
      platform::HostFileStatus status;
      if (files_.Host().Status(real, &status) != 0 || !status.isRegular) return;
    } else {
      name = files_.ResolveForCreate(dosName);
      if (name.error != DosError::None) return;
      // A symbolic link to nothing: the file is to be made where the link points.
      if (platform::DanglingLinkTarget(files_.Host(), name.hostPath, &real) != 0) return;
    }
    // New files and the ready file of the listing lie beside the file it names; the new
    // files of its backup beside the backup.
    InDirectory(platform::HostDirectoryOf(real), platform::HostFileNameOf(real), true, real,
                dosName);
    const std::string backupBase =
        platform::HostFileNameOf(name.hostPath) + std::string(kBackupSuffix);
    InDirectory(platform::HostDirectoryOf(name.hostPath), backupBase, false, {});
  }

 private:
  // The names in `directory` that may be the programs' own, as it was first read: a
  // snapshot, never brought up to date. That is enough: the board lock keeps every other
  // run out, this run has written nothing yet, and a name that an earlier look of this
  // clean-up removed is passed over when it is met again.
  const std::vector<std::string>& NamesIn(const std::string& directory) {
    auto found = names_.find(directory);
    if (found != names_.end()) return found->second;
    std::vector<std::string> names;
    // A directory that cannot be read holds nothing this run could clean up.
    if (files_.Host().ListDirectory(directory, &names) != 0) names.clear();
    std::erase_if(names, [](const std::string& name) { return name.empty() || name[0] != '.'; });
    return names_.emplace(directory, std::move(names)).first->second;
  }

  void InDirectory(const std::string& directory, std::string_view base, bool finishRewrite,
                   const std::string& target, std::string_view targetDosName = {}) {
    for (const std::string& name : NamesIn(directory)) {
      const std::string path = platform::JoinHostPath(directory, name);
      if (finishRewrite && platform::IsReadyNameOf(name, base)) {
        platform::HostFileStatus status;
        // Finished already: the listing is named twice in the table.
        if (files_.Host().LinkStatus(path, &status) != 0) continue;
        // The complete new content of a rewrite in place that an interrupted run left
        // half done.
        platform::RewriteInPlace(files_, path, target, kRewritePlace, targetDosName);
        platform::CheckDos(files_.EraseHostPath(path), kCleanUpPlace);
        platform::CheckDos(files_.SyncDirectory(directory), kCleanUpPlace);
      } else if (platform::IsNewNameOf(name, base)) {
        const DosError error = files_.EraseHostPath(path);
        // Gone already: an earlier name of the table shared the name's base.
        if (error != DosError::None && error != DosError::FileNotFound)
          platform::RaiseRunTimeError(error, kCleanUpPlace);
      }
    }
  }

  platform::DosFiles& files_;
  std::map<std::string, std::vector<std::string>> names_;
};

}  // namespace

void CleanUpAfterInterruptedRuns(platform::DosFiles& files, const DirectoryTable& table,
                                 std::optional<std::string_view> mainListing) {
  InterruptedRunCleanUp cleanUp(files);
  for (int entry = 1; entry <= DirectoryTable::kEntries; ++entry)
    cleanUp.Beside(table.DirFileName(entry).View());
  if (mainListing) cleanUp.Beside(*mainListing);
}

ListingWriter::ListingWriter(platform::DosFiles& files, platform::CommitBatch& batch)
    : files_(files), batch_(batch) {}

void ListingWriter::CommitIfPending(std::string_view dosName) {
  if (batch_.Empty()) return;
  const platform::ResolvedName name = files_.ResolveExisting(dosName);
  std::string real;
  // A listing that is not there now is no new file's target either.
  if (name.error != DosError::None || files_.Host().RealPath(name.hostPath, &real) != 0) return;
  if (batch_.Replaces(real)) batch_.Commit();
}

void ListingWriter::Begin(std::string_view dosName, platform::TextWriter& writer, ErrorPlace place,
                          ListingBackup* backup, std::string_view backupName) {
  const platform::ResolvedName name = files_.ResolveForCreate(dosName);
  platform::CheckDos(name.error, place);
  // The listing's file as its backup pinned it: the name checked, backed up and read.
  platform::CheckDos(platform::CreateReplacement(files_, name.hostPath, &current_, dosName,
                                                 backup != nullptr ? &backup->listing : nullptr),
                     place);
  if (backup != nullptr && !backup->backupPath.empty() &&
      files_.Host().RealPath(platform::HostDirectoryOf(backup->backupPath),
                             &current_.backupDirectory) != 0)
    current_.backupDirectory = platform::HostDirectoryOf(backup->backupPath);
  if (!current_.keepsOwnership && backup != nullptr && backup->linked) {
    // Rewriting in place would write through the linked backup too: the backup becomes
    // a copy of its own.
    // It is made from the listing's name again, which must still be the file checked.
    if (current_.target.CheckUnchanged() == ESTALE) {
      const std::string changed = current_.targetPath;
      Abandon();
      platform::RaiseChangedName(files_.Failure(), changed, platform::kChangedBackupPlace);
    }
    const ListingBackup copied = MakeListingBackup(files_, dosName, backupName, BackupKind::Copy);
    if (copied.result != CopyResult::Complete) {
      Abandon();
      platform::RaiseRunTimeError(DosError::AccessDenied, kCopiedBackupPlace);
    }
    backup->linked = false;
  }
  writer.Attach(std::move(current_.file));
}

void ListingWriter::Finish(platform::TextWriter& writer, const std::string& eraseAfter) {
  const std::uint64_t bytes = writer.BytesWritten();
  current_.file = writer.Detach();
  if (current_.keepsOwnership) {
    batch_.Add(std::move(current_), bytes, eraseAfter);
    current_ = {};
    if (batch_.Due()) batch_.Commit();
    return;
  }
  // In place: the listings before this one first, so the walk's order holds.
  batch_.Commit();
  // The listing's name must still be the file checked, backed up and read: the target of
  // a link put there since would be written.
  if (current_.target.IsSet() && current_.target.CheckUnchanged() == ESTALE) {
    const std::string changed = current_.targetPath;
    Abandon();
    platform::RaiseChangedName(files_.Failure(), changed, platform::kChangedNamePlace);
  }
  const std::string target = current_.targetPath;
  const std::string directory = platform::HostDirectoryOf(target);
  const std::string ready = platform::ReadyNameBeside(target);
  platform::CheckDos(files_.Sync(current_.file), kReadyPlace);
  platform::CheckDos(files_.Close(current_.file), kReadyPlace);
  platform::CheckDos(files_.Rename(current_.newPath, ready), kReadyPlace);
  current_.newPath = ready;
  platform::CheckDos(files_.SyncDirectory(directory), kReadyPlace);
  // A failure from here on leaves the listing half written, its complete new content
  // beside it for the next run's clean-up: a place of its own says so.
  platform::RewriteInPlace(files_, ready, target, kOwnRewritePlace, current_.dosName);
  // From here on the listing holds its new content on disk.
  current_ = {};
  platform::CheckDos(files_.EraseHostPath(ready), kAfterRewritePlace);
  platform::CheckDos(files_.SyncDirectory(directory), kAfterRewritePlace);
  if (!eraseAfter.empty()) {
    platform::CheckDos(files_.EraseHostPath(eraseAfter), kAfterRewritePlace);
    platform::CheckDos(files_.SyncDirectory(platform::HostDirectoryOf(eraseAfter)),
                       kAfterRewritePlace);
  }
}

void ListingWriter::Abandon() noexcept {
  if (current_.newPath.empty()) return;
  // The error that stops the run is the one told; a new file that stays is the next
  // run's clean-up.
  if (current_.file.IsOpen()) static_cast<void>(files_.Close(current_.file));
  // The ready file of a rewrite in place that has begun stays: the next run finishes it.
  if (!platform::IsReadyNameOf(platform::HostFileNameOf(current_.newPath),
                               platform::HostFileNameOf(current_.targetPath)))
    static_cast<void>(files_.EraseHostPath(current_.newPath));
  current_ = {};
}

}  // namespace boarddata
