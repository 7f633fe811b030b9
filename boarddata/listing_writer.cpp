#include "boarddata/listing_writer.h"

#include "boarddata/backup_name.h"

namespace boarddata {

namespace {

using platform::DosError;
using platform::ErrorPlace;

constexpr ErrorPlace kCleanUpPlace{0x000C, 0x0060};
constexpr ErrorPlace kRewritePlace{0x000C, 0x0070};
constexpr ErrorPlace kReadyPlace{0x000C, 0x0080};
constexpr ErrorPlace kCopiedBackupPlace{0x000C, 0x0090};

std::string Join(const std::string& directory, const std::string& name) {
  return directory == "." ? name : directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace

ListingWriter::ListingWriter(platform::DosFiles& files, platform::CommitBatch& batch)
    : files_(files), batch_(batch) {}

const std::vector<std::string>& ListingWriter::NamesIn(const std::string& directory) {
  auto found = names_.find(directory);
  if (found != names_.end()) return found->second;
  std::vector<std::string> names;
  // A directory that cannot be read holds nothing this run could clean up.
  if (files_.Host().ListDirectory(directory, &names) != 0) names.clear();
  std::erase_if(names, [](const std::string& name) { return name.empty() || name[0] != '.'; });
  return names_.emplace(directory, std::move(names)).first->second;
}

void ListingWriter::CleanUpBeside(const std::string& directory, std::string_view base,
                                  bool finishRewrite, const std::string& target,
                                  std::string_view targetDosName) {
  for (const std::string& name : NamesIn(directory)) {
    const std::string path = Join(directory, name);
    if (finishRewrite && platform::IsReadyNameOf(name, base)) {
      platform::HostFileStatus status;
      if (files_.Host().LinkStatus(path, &status) != 0) continue;  // finished already
      // The complete new content of a rewrite in place that a killed run left half done.
      platform::RewriteInPlace(files_, path, target, kRewritePlace, targetDosName);
      platform::CheckDos(files_.EraseHostPath(path), kCleanUpPlace);
      platform::CheckDos(files_.SyncDirectory(directory), kCleanUpPlace);
    } else if (platform::IsNewNameOf(name, base) && !batch_.Holds(path) &&
               path != current_.newPath) {
      const DosError error = files_.EraseHostPath(path);
      // Gone already: an earlier listing of this run shared the name's base.
      if (error != DosError::None && error != DosError::FileNotFound)
        platform::RaiseRunTimeError(error, kCleanUpPlace);
    }
  }
}

void ListingWriter::CleanUp(std::string_view dosName) {
  // A file that is not there yet (a main listing before the first run) may still have
  // new files beside the place it is to take.
  platform::ResolvedName name = files_.ResolveExisting(dosName);
  std::string real;
  if (name.error == DosError::None) {
    if (files_.Host().RealPath(name.hostPath, &real) != 0) return;
  } else {
    name = files_.ResolveForCreate(dosName);
    if (name.error != DosError::None) return;
    real = name.hostPath;
  }
  // New files and the ready file of the listing lie beside the file it names; the new
  // files of its backup beside the backup.
  CleanUpBeside(platform::HostDirectoryOf(real), platform::HostFileNameOf(real), true, real,
                dosName);
  const std::string backupBase =
      platform::HostFileNameOf(name.hostPath) + std::string(kBackupSuffix);
  CleanUpBeside(platform::HostDirectoryOf(name.hostPath), backupBase, false, {});
}

void ListingWriter::Begin(std::string_view dosName, platform::TextWriter& writer, ErrorPlace place,
                          ListingBackup* backup, std::string_view backupName) {
  const platform::ResolvedName name = files_.ResolveForCreate(dosName);
  platform::CheckDos(name.error, place);
  platform::CheckDos(platform::CreateReplacement(files_, name.hostPath, &current_, dosName), place);
  if (!current_.keepsOwnership && backup != nullptr && backup->linked) {
    // Rewriting in place would write through the linked backup too: the backup becomes
    // a copy of its own.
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
  const std::string target = current_.targetPath;
  const std::string directory = platform::HostDirectoryOf(target);
  const std::string ready = platform::ReadyNameBeside(target);
  platform::CheckDos(files_.Sync(current_.file), kReadyPlace);
  platform::CheckDos(files_.Close(current_.file), kReadyPlace);
  platform::CheckDos(files_.Rename(current_.newPath, ready), kReadyPlace);
  current_.newPath = ready;
  platform::CheckDos(files_.SyncDirectory(directory), kReadyPlace);
  platform::RewriteInPlace(files_, ready, target, kRewritePlace, current_.dosName);
  // From here on the listing holds its new content on disk.
  current_ = {};
  platform::CheckDos(files_.EraseHostPath(ready), kReadyPlace);
  platform::CheckDos(files_.SyncDirectory(directory), kReadyPlace);
  if (!eraseAfter.empty()) {
    platform::CheckDos(files_.EraseHostPath(eraseAfter), kReadyPlace);
    platform::CheckDos(files_.SyncDirectory(platform::HostDirectoryOf(eraseAfter)), kReadyPlace);
  }
}

void ListingWriter::Abandon() noexcept {
  if (current_.newPath.empty()) return;
  if (current_.file.IsOpen()) static_cast<void>(files_.Close(current_.file));
  // The ready file of a rewrite in place that has begun stays: the next run finishes it.
  if (!platform::IsReadyNameOf(platform::HostFileNameOf(current_.newPath),
                               platform::HostFileNameOf(current_.targetPath)))
    static_cast<void>(files_.EraseHostPath(current_.newPath));
  current_ = {};
}

}  // namespace boarddata
