#include "boarddata/listing_backup.h"

#include <cerrno>

#include "boarddata/board_places.h"
#include "boarddata/entry_carry.h"
#include "boarddata/short_text.h"
#include "platform/block_copy.h"
#include "platform/dos_error.h"
#include "platform/host_path.h"
#include "platform/replacement_file.h"
#include "platform/text_file.h"

namespace boarddata {

namespace {

using platform::DosError;
using platform::ErrorPlaceInfo;

// Segment 000Ch, 0010h to 0050h; the listing's writer numbers on from 0060h
// (board_places.cpp says why).
constexpr ErrorPlaceInfo kSourceRead{
    {0x000C, 0x0010}, "reading a listing to copy it to its backup", "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kBackupWrite{{0x000C, 0x0020},
                                      "writing a listing's copied backup",
                                      "check the disk and the listing's directory"};
constexpr ErrorPlaceInfo kBackupCommit{{0x000C, 0x0030},
                                       "bringing a listing's copied backup to disk",
                                       "check the disk and the listing's directory"};
constexpr ErrorPlaceInfo kSourceClose{
    {0x000C, 0x0040}, "closing a listing after copying it", "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kBackupClose{{0x000C, 0x0050},
                                      "closing a listing's copied backup",
                                      "check the disk and the listing's directory"};
constexpr ErrorPlaceInfo kPlaces[] = {kSourceRead, kBackupWrite, kBackupCommit, kSourceClose,
                                      kBackupClose};

// True when the listing `name` holds a line that starts the file entries.
bool HasFileEntry(platform::DosFiles& files, std::string_view name) {
  platform::TextReader reader(files);
  // The listing was just opened; one that cannot be opened again counts as holding one,
  // so that its backup is made as usual.
  if (reader.Open(name) != DosError::None) return true;
  std::string_view head;
  std::int64_t lineNumber = 0;
  const bool found = SkipToFirstEntry(reader, head, lineNumber);
  if (found) reader.SkipRestOfLine();
  reader.Close();
  return found;
}

// Copies the open `in` to a new file beside `backupPath` (the backup `backupName`) and
// renames it there.
CopyResult CopyBackup(platform::DosFiles& files, platform::DosFile& in,
                      const std::string& backupPath, std::string_view backupName) {
  platform::DosFile out;
  std::string newPath;
  if (platform::CreateNewBeside(files, backupPath, &out, &newPath, backupName) != 0) {
    platform::CheckDos(files.Close(in), kSourceClose);
    return CopyResult::TargetNotCreated;
  }
  bool complete = false;
  try {
    // The copy is as open to others as the listing, never more: its owner, group and
    // mode, as far as this user may give them (the mode always).
    platform::HostFileStatus listing;
    if (const int err = files.Host().Status(in.HostPath(), &listing); err != 0)
      platform::RaiseRunTimeError(platform::DosErrorFromErrno(err, DosError::AccessDenied),
                                  kBackupWrite);
    if (const int err = files.SetOwnership(out, listing); err == EPERM || err == EACCES)
      files.Failure().ForgetHostFailure();
    else if (err != 0)
      platform::RaiseRunTimeError(platform::DosErrorFromErrno(err, DosError::AccessDenied),
                                  kBackupWrite);
    complete = platform::CopyBytes(files, in, out, kSourceRead, kBackupWrite);
    // The backup is on disk before it takes the backup's name.
    if (complete && files.Sync(out) != DosError::None)
      platform::RaiseRunTimeError(DosError::DiskWriteError, kBackupCommit);
    platform::CheckDos(files.Close(in), kSourceClose);
    platform::CheckDos(files.Close(out), kBackupClose);
  } catch (const platform::RunTimeError&) {
    // The run-time error is the one told; a new file that stays is the next run's clean-up.
    static_cast<void>(files.EraseHostPath(newPath));
    throw;
  }
  if (files.Rename(newPath, backupPath) != DosError::None) {
    // TargetNotCreated tells it; a new file that stays is the next run's clean-up.
    static_cast<void>(files.EraseHostPath(newPath));
    return CopyResult::TargetNotCreated;
  }
  if (!complete) return CopyResult::ShortCopy;
  if (files.SyncDirectory(platform::HostDirectoryOf(backupPath)) != DosError::None)
    platform::RaiseRunTimeError(DosError::DiskWriteError, kBackupCommit);
  return CopyResult::Complete;
}

}  // namespace

platform::PlaceTable ListingBackupPlaces() {
  return {"boarddata/listing_backup", kPlaces};
}

ListingBackup MakeListingBackup(platform::DosFiles& files, std::string_view listing,
                                std::string_view backup, BackupKind kind) {
  ListingBackup made;
  const ShortText listingName = ShortText::Of(listing);
  const ShortText backupName = ShortText::Of(backup);
  if (listingName == backupName) {
    made.result = CopyResult::SameName;
    return made;
  }
  // Read and write access: a read-only listing counts as not opened. A blank or empty
  // name names no file and fails here too.
  platform::DosFile in;
  if (files.Open(listingName.View(), platform::OpenAccess::ReadWrite, &in) != DosError::None) {
    made.result = CopyResult::SourceNotOpened;
    return made;
  }
  // Every way out before the copy closes the listing and gives its result.
  auto done = [&](CopyResult result, bool linked = false, bool kept = false) {
    platform::CheckDos(files.Close(in), kSourceClose);
    made.result = result;
    made.linked = linked;
    made.kept = kept;
    return made;
  };
  const platform::ResolvedName target = files.ResolveForCreate(backupName.View());
  if (target.error != DosError::None) return done(CopyResult::TargetNotCreated);
  // Other texts may still name the listing's own file (DOS names ignore letter case):
  // the backup would be the listing itself, so nothing is done, as for equal names.
  if (target.hostPath == in.HostPath()) return done(CopyResult::SameName);
  made.backupPath = target.hostPath;

  platform::HostFileStatus existing;
  const bool backupExists =
      files.Host().LinkStatus(target.hostPath, &existing) == 0 && existing.isRegular;
  if (kind != BackupKind::Copy && backupExists && !HasFileEntry(files, listingName.View()))
    return done(CopyResult::Complete, /*linked=*/false, /*kept=*/true);
  // A dry run stops here: what follows writes.
  if (kind == BackupKind::DryRun) return done(CopyResult::Complete);

  if (kind == BackupKind::LinkWherePossible) {
    // A backup that is already a second name of the listing's file (a run killed before
    // it erased its backup) is the backup: a rename of one name of a file over another
    // does nothing at all.
    platform::HostFileStatus listingStatus;
    if (backupExists && files.Host().Status(in.HostPath(), &listingStatus) == 0 &&
        listingStatus.device == existing.device && listingStatus.inode == existing.inode)
      return done(CopyResult::Complete, /*linked=*/true);
    // The listing's own file, through any symbolic link to it.
    std::string real;
    if (files.Host().RealPath(in.HostPath(), &real) != 0) real = in.HostPath();
    for (;;) {
      const std::string newPath = platform::NewNameBeside(target.hostPath);
      const int err = files.Link(real, newPath);
      if (err == EEXIST) {
        files.Failure().ForgetHostFailure();  // a name taken: the next one
        continue;
      }
      if (err == 0) {
        if (files.Rename(newPath, target.hostPath) == DosError::None)
          return done(CopyResult::Complete, /*linked=*/true);
        // TargetNotCreated tells it; a name that stays is the next run's clean-up.
        static_cast<void>(files.EraseHostPath(newPath));
        return done(CopyResult::TargetNotCreated);
      }
      if (!platform::IsNoLinksErrno(err)) return done(CopyResult::TargetNotCreated);
      files.Failure().ForgetHostFailure();  // a copy then
      break;
    }
  }
  made.result = CopyBackup(files, in, target.hostPath, backupName.View());
  return made;
}

}  // namespace boarddata
