#include "platform/replace/commit_batch.h"

#include <algorithm>
#include <cerrno>

#include "platform/dosfs/dos_path.h"
#include "platform/host/host_path.h"

namespace platform {

namespace {

// The board layer says what the files are in words of its own
// (ErrorPlaceRegistry::AddWords).
constexpr ErrorPlaceInfo kSyncNewFile{
    .place = {0x000B, 0x0010},
    .doing = "bringing a new file to disk before it replaces the file beside it",
    .fix = "make room on the disk and run again: the file it replaces is untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kCloseNewFile{
    .place = {0x000B, 0x0020},
    .doing = "closing a new file that replaces the file beside it",
    .fix = "make room on the disk and run again: the file it replaces is untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kSyncDirectory{{0x000B, 0x0030},
                                        "bringing the directory of a replaced file to disk",
                                        "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kRename{{0x000B, 0x0040},
                                 "renaming a new file over the file it replaces",
                                 "make the file's directory writable"};
constexpr ErrorPlaceInfo kErase{{0x000B, 0x0050},
                                "erasing what a replaced file was kept as",
                                "make the directory writable, then erase that file by hand"};
constexpr ErrorPlaceInfo kPlaces[] = {kSyncNewFile, kCloseNewFile, kSyncDirectory, kRename, kErase};

// Adds `directory` to `directories` once, keeping the order of first use.
void AddOnce(std::vector<std::string>& directories, std::string directory) {
  if (std::find(directories.begin(), directories.end(), directory) == directories.end())
    directories.push_back(std::move(directory));
}

}  // namespace

PlaceTable CommitBatchPlaces() {
  return {"platform/replace/commit_batch", kPlaces};
}

CommitBatch::CommitBatch(DosFiles& files, BatchBounds bounds)
    : files_(files),
      byteBound_(bounds.bytes),
      fileBound_(std::max<std::size_t>(bounds.files, 1)),
      eraser_(files.Host().NewBackgroundEraser()) {}

CommitBatch::~CommitBatch() {
  Discard();
}

void CommitBatch::Add(Replacement replacement, std::uint64_t bytes, std::string eraseAfter) {
  // The file is complete: its write-back starts now, while the walk writes the next
  // ones, so that the commit's sync of it mostly finds it on disk already.
  files_.StartWriteBack(replacement.file);
  entries_.push_back({std::move(replacement), std::move(eraseAfter)});
  bytes_ += bytes;
}

bool CommitBatch::Due() const {
  return bytes_ >= byteBound_ || entries_.size() >= fileBound_;
}

bool CommitBatch::Replaces(const std::string& targetPath) const {
  for (const Entry& entry : entries_)
    if (entry.replacement.targetPath == targetPath) return true;
  return false;
}

bool CommitBatch::ErasingBackupOf(const std::string& targetPath) const {
  for (const std::string& target : erasingFor_)
    if (SameIgnoringCase(target, targetPath)) return true;
  return false;
}

void CommitBatch::WaitForErases() {
  if (eraser_ == nullptr) return;
  erasingFor_.clear();
  std::vector<std::string> erased;
  for (const BackgroundEraser::Erased& file : eraser_->Wait()) {
    if (file.err != 0) RaiseRunTimeError(files_.ErasedHostPath(file.path, file.err), kErase);
    AddOnce(erased, HostDirectoryOf(file.path));
  }
  SyncErasedDirectories(erased);
}

void CommitBatch::SyncErasedDirectories(const std::vector<std::string>& erased) {
  for (const std::string& directory : erased)
    CheckDos(files_.SyncDirectory(directory), kSyncDirectory);
}

void CommitBatch::Commit() {
  // The backups of the commit before are gone before this one begins, so that a failed
  // erase stops the run where it stopped when the erases were made in the commit: the
  // listings after it stay untouched.
  try {
    WaitForErases();
  } catch (const RunTimeError&) {
    Discard();
    throw;
  }
  if (entries_.empty()) return;
  // The files before a failure are still committed: a run that stops leaves the
  // listings before the failing one done.
  DosResult failed = DosError::None;
  ErrorPlace place{};
  auto fail = [&](const DosResult& error, ErrorPlace where) {
    if (failed == DosError::None) {
      failed = error;
      place = where;
    }
  };
  // Each new file is synced by itself, all of them at once where the host can (its
  // write-back began when it was added, so its sync mostly waits for the journal, which
  // then takes many files in one commit), and no syncfs comes first: measured on a
  // disk, a syncfs before the syncs made the commit no faster, it waits for whatever
  // else the file system has to write (other programs' files too), and the failure it
  // reports names no file: the sync of each file is what tells its own.
  std::vector<DosFile*> handles;
  for (Entry& entry : entries_) handles.push_back(&entry.replacement.file);
  const std::vector<DosResult> syncs = files_.SyncEach(handles);
  std::size_t synced = 0;
  for (; synced < entries_.size(); ++synced) {
    Replacement& replacement = entries_[synced].replacement;
    const DosResult& sync = syncs[synced];
    // The handle is gone whatever close reports.
    const DosResult close = files_.Close(replacement.file);
    if (sync != DosError::None) fail(sync, kSyncNewFile);
    if (close != DosError::None) fail(close, kCloseNewFile);
    if (failed != DosError::None) break;
  }
  // A backup made in another directory than its listing's file is brought to disk before
  // the listing is renamed: the rename must not become durable without it.
  std::vector<std::string> backupDirectories;
  for (std::size_t n = 0; n < synced; ++n) {
    const Replacement& replacement = entries_[n].replacement;
    if (!replacement.backupDirectory.empty() &&
        replacement.backupDirectory != HostDirectoryOf(replacement.targetPath))
      AddOnce(backupDirectories, replacement.backupDirectory);
  }
  for (const std::string& directory : backupDirectories) {
    if (DosResult error = files_.SyncDirectory(directory); error != DosError::None) {
      fail(error, kSyncDirectory);
      synced = 0;
      break;
    }
  }
  // The directories to bring to disk after the renames, each once: by its pinned
  // descriptor where there is one.
  std::vector<std::string> directories;
  std::vector<const PinnedName*> pinnedDirectories;
  for (std::size_t n = 0; n < synced; ++n) {
    const Replacement& replacement = entries_[n].replacement;
    const std::string directory = HostDirectoryOf(replacement.targetPath);
    if (std::find(directories.begin(), directories.end(), directory) != directories.end()) continue;
    directories.push_back(directory);
    pinnedDirectories.push_back(replacement.target.IsSet() ? &replacement.target : nullptr);
  }
  std::string changed;  // the target whose name no longer names the file checked
  std::size_t renamed = 0;
  for (; renamed < synced; ++renamed) {
    const Replacement& replacement = entries_[renamed].replacement;
    DosResult error = DosError::None;
    if (replacement.target.IsSet()) {
      // The name must still be the file that was backed up and read (or still nothing):
      // a link or another file renamed over it since is never replaced.
      const int check = replacement.target.CheckUnchanged();
      if (check == ESTALE) {
        changed = replacement.targetPath;
        fail(DosError::AccessDenied, kChangedNamePlace);
        break;
      }
      if (check != 0) {
        fail(DosErrorFromErrno(check, DosError::AccessDenied), kRename);
        break;
      }
      error = files_.RenameAt(replacement.target, replacement.newName, replacement.target.Name());
    } else {
      error = files_.Rename(replacement.newPath, replacement.targetPath);
    }
    if (error != DosError::None) {
      fail(error, kRename);
      break;
    }
  }
  bool durable = renamed > 0;
  for (std::size_t n = 0; n < directories.size(); ++n) {
    if (renamed == 0) break;
    const DosResult error = pinnedDirectories[n] != nullptr
                                ? files_.SyncDirectoryAt(*pinnedDirectories[n])
                                : files_.SyncDirectory(directories[n]);
    if (error != DosError::None) {
      fail(error, kSyncDirectory);
      durable = false;
      break;
    }
  }
  // A backup goes only once its listing's new content is in place on disk.
  std::vector<std::string> erased;
  std::vector<std::string> erasedFiles;
  for (std::size_t n = 0; durable && n < renamed; ++n) {
    const std::string& path = entries_[n].eraseAfter;
    if (path.empty()) continue;
    // Two listings whose names differ only in letter case, on a host that tells them
    // apart, have one backup name, which DOS names find whatever their case: it goes once.
    if (std::find(erasedFiles.begin(), erasedFiles.end(), path) != erasedFiles.end()) continue;
    erasedFiles.push_back(path);
    if (eraser_ != nullptr) {
      // The walk goes on while the eraser's thread frees the backup's blocks.
      eraser_->Start(path);
      erasingFor_.push_back(entries_[n].replacement.targetPath);
      continue;
    }
    if (DosResult error = files_.EraseHostPath(path); error != DosError::None) {
      fail(error, kErase);
      break;
    }
    AddOnce(erased, HostDirectoryOf(path));
  }
  entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(renamed));
  Discard();
  if (!changed.empty()) RaiseChangedName(files_.Failure(), changed, kChangedNamePlace);
  if (failed != DosError::None) RaiseRunTimeError(failed, place);
  SyncErasedDirectories(erased);
}

void CommitBatch::Discard() noexcept {
  // Nothing can be told from here: a new file that stays is the next run's clean-up.
  for (Entry& entry : entries_) {
    Replacement& replacement = entry.replacement;
    if (replacement.file.IsOpen()) static_cast<void>(files_.Close(replacement.file));
    if (replacement.target.IsSet())
      static_cast<void>(files_.Host().EraseAt(replacement.target.Directory(), replacement.newName));
    else
      static_cast<void>(files_.EraseHostPath(replacement.newPath));
  }
  entries_.clear();
  bytes_ = 0;
}

}  // namespace platform
