#include "boarddata/listing_backup.h"

#include <cerrno>

#include "boarddata/board_places.h"
#include "boarddata/entry_carry.h"
#include "boarddata/short_text.h"
#include "platform/dosfs/block_copy.h"
#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/text_file.h"
#include "platform/host/host_path.h"
#include "platform/replace/replacement_file.h"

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

// True when the listing that `listing` pins holds a line that starts the file entries.
bool HasFileEntry(platform::DosFiles& files, const platform::PinnedName& listing) {
  platform::DosFile file;
  // The listing was just opened; one that cannot be opened again counts as holding one,
  // so that its backup is made as usual.
  if (files.OpenPinned(listing, platform::OpenAccess::Read, &file) != DosError::None) return true;
  platform::TextReader reader(files);
  reader.Attach(std::move(file));
  std::string_view head;
  std::int64_t lineNumber = 0;
  const bool found = SkipToFirstEntry(reader, head, lineNumber);
  if (found) reader.SkipRestOfLine();
  reader.Close();
  return found;
}

// A name for a new file beside the backup that `backup` pins, in its directory.
std::string NewNameBesideBackup(const platform::PinnedName& backup) {
  return platform::HostFileNameOf(platform::NewNameBeside(backup.Path()));
}

// Gives the copy `out` of a listing of status `listing` the listing's owner, group and
// mode; where the owner or group cannot be given, the copy stays the running user's, with
// the listing's mode, less the group bits where its group is not the listing's, so that
// no one reads it whom the listing keeps out. A failure raises the run-time error.
void KeepListingsAccess(platform::DosFiles& files, platform::DosFile& out,
                        const platform::HostFileStatus& listing) {
  platform::HostResult err = files.SetOwnership(out, listing);
  if (err == EPERM || err == EACCES) {
    // The owner (or the group) could not be given: the copy is the running user's. Its
    // mode is the listing's, but where its group is another than the listing's the group
    // bits would open it to other people: those go.
    files.Failure().ForgetHostFailure();
    platform::HostFileStatus own;
    err = files.Status(out, &own);
    if (err == 0 && own.group != listing.group) {
      own.mode = listing.mode & ~std::uint32_t{070};
      err = files.SetOwnership(out, own);
    }
    // A host that lets no mode be set either keeps the mode a new file gets.
    if (err == EPERM || err == EACCES) {
      files.Failure().ForgetHostFailure();
      err = 0;
    }
  }
  if (err != 0) platform::RaiseRunTimeError(DosError::AccessDenied, kBackupWrite, err.Failure());
}

// Copies the open `in` (the listing of status `listing`) to a new file beside the backup
// that `backup` pins (the backup `backupName`) and renames it there; `backup` then
// remembers the copy; a short copy puts the write that stored fewer bytes in `shortWrite`.
CopyResult CopyBackup(platform::DosFiles& files, platform::DosFile& in,
                      const platform::HostFileStatus& listing, platform::PinnedName& backup,
                      std::string_view backupName,
                      std::optional<platform::HostFailure>* shortWrite) {
  platform::DosFile out;
  std::string newName;
  for (;;) {
    newName = NewNameBesideBackup(backup);
    const int err = files.CreateNewAt(backup, newName, &out, backupName);
    if (err == 0) break;
    if (err == EEXIST) {
      files.Failure().ForgetHostFailure();  // a name taken: the next one
      continue;
    }
    platform::CheckDos(files.Close(in), kSourceClose);
    return CopyResult::TargetNotCreated;
  }
  bool complete = false;
  platform::HostFileStatus copy;
  try {
    KeepListingsAccess(files, out, listing);
    platform::CopyOutcome copied = platform::CopyBytes(files, in, out, kSourceRead, kBackupWrite);
    complete = copied.complete;
    *shortWrite = std::move(copied.shortWrite);
    // The backup is on disk before it takes the backup's name.
    if (complete)
      if (const platform::DosResult synced = files.Sync(out); synced != DosError::None)
        platform::RaiseRunTimeError(DosError::DiskWriteError, kBackupCommit, synced.Failure());
    if (files.Status(out, &copy) != 0)
      platform::RaiseRunTimeError(DosError::DiskReadError, kBackupCommit);
    platform::CheckDos(files.Close(in), kSourceClose);
    platform::CheckDos(files.Close(out), kBackupClose);
  } catch (const platform::RunTimeError&) {
    // The run-time error is the one told; a new file that stays is the next run's clean-up.
    static_cast<void>(files.EraseAt(backup, newName));
    throw;
  }
  if (files.RenameAt(backup, newName, backup.Name()) != DosError::None) {
    // TargetNotCreated tells it; a new file that stays is the next run's clean-up.
    static_cast<void>(files.EraseAt(backup, newName));
    return CopyResult::TargetNotCreated;
  }
  backup.Remember(copy);
  if (!complete) return CopyResult::ShortCopy;
  if (const platform::DosResult synced = files.SyncDirectoryAt(backup); synced != DosError::None)
    platform::RaiseRunTimeError(DosError::DiskWriteError, kBackupCommit, synced.Failure());
  return CopyResult::Complete;
}

}  // namespace

platform::PlaceTable ListingBackupPlaces() {
  return {"boarddata/listing_backup", kPlaces};
}

ListingBackup MakeListingBackup(platform::DosFiles& files, std::string_view listing,
                                std::string_view backup, BackupKind kind,
                                platform::RefusedLink* refusedLink) {
  ListingBackup made;
  const ShortText listingName = ShortText::Of(listing);
  const ShortText backupName = ShortText::Of(backup);
  if (listingName == backupName) {
    made.result = CopyResult::SameName;
    return made;
  }
  platform::HostFiles& host = files.Host();
  // Read and write access: a read-only listing counts as not opened. A blank or empty
  // name names no file and fails here too.
  files.Failure().BeginNameCall(platform::NameCall::Open, listingName.View());
  const platform::ResolvedName source = files.ResolveExisting(listingName.View());
  if (source.error != DosError::None) {
    // A symbolic link to nothing names no listing; but one that the link rule refuses is
    // told as such, as a link to a file would be.
    const platform::ResolvedName link = files.ResolveForCreate(listingName.View());
    platform::PinnedName dangling;
    platform::RefusedLink refused;
    if (link.error == DosError::None &&
        platform::PinFile(files, link.hostPath, &dangling, &refused) == EACCES &&
        !refused.link.empty()) {
      if (refusedLink == nullptr) platform::RaiseRefusedLink(files.Failure(), refused);
      *refusedLink = std::move(refused);
      return made;  // SourceNotOpened
    }
    files.Failure().BeginNameCall(platform::NameCall::Open, listingName.View());
    made.result = CopyResult::SourceNotOpened;
    return made;
  }
  // The listing's own file, through the symbolic links at its name that the link rule
  // lets the run follow; a link it refuses ends the run before anything is touched.
  platform::PinnedName listingFile;
  platform::RefusedLink refused;
  const int pinned = platform::PinFile(files, source.hostPath, &listingFile, &refused);
  if (pinned == EACCES && !refused.link.empty()) {
    if (refusedLink == nullptr) platform::RaiseRefusedLink(files.Failure(), refused);
    *refusedLink = std::move(refused);
    return made;  // SourceNotOpened
  }
  platform::DosFile in;
  if (pinned != 0 || files.OpenPinned(listingFile, platform::OpenAccess::ReadWrite, &in,
                                      listingName.View()) != DosError::None) {
    made.result = CopyResult::SourceNotOpened;
    return made;
  }
  // Every way out before the copy closes the listing (unless it was handed on to read the
  // old content from) and gives its result.
  auto done = [&](CopyResult result, bool linked = false, bool kept = false) {
    if (in.IsOpen()) platform::CheckDos(files.Close(in), kSourceClose);
    made.result = result;
    made.linked = linked;
    made.kept = kept;
    return std::move(made);
  };
  const platform::ResolvedName target = files.ResolveForCreate(backupName.View());
  if (target.error != DosError::None) return done(CopyResult::TargetNotCreated);
  // Other texts may still name the listing's own file (DOS names ignore letter case):
  // the backup would be the listing itself, so nothing is done, as for equal names.
  if (target.hostPath == source.hostPath) return done(CopyResult::SameName);
  made.backupPath = target.hostPath;
  // The backup's name as it stands: a symbolic link there is replaced, never followed.
  platform::PinnedName backupSlot;
  const platform::HostFileStatus& listingStatus = listingFile.file;
  auto complete = [&](bool linked, bool kept = false) {
    made.listing = std::move(listingFile);
    made.backup = std::move(backupSlot);
    // A linked backup is the listing's file, open here: its old content is read from it.
    if (linked) made.content = std::move(in);
    return done(CopyResult::Complete, linked, kept);
  };
  // The name `newName` beside the backup was just linked to the listing's file; it then
  // takes the backup's name, unless it is that name (`straight`).
  auto linkedAs = [&](const std::string& newName, bool straight) {
    // The new name must be the listing's file: something renamed over the listing's
    // name between its open and the link would have been linked instead, and
    // something renamed over the new name since would stand there.
    platform::HostFileStatus linked;
    const int looked = host.StatusAt(backupSlot.Directory(), newName, &linked);
    if (looked != 0 || linked.isSymbolicLink || linked.device != listingStatus.device ||
        linked.inode != listingStatus.inode) {
      // The run makes no symbolic link: one there is someone else's, and stays.
      if (looked == 0 && !linked.isSymbolicLink)
        static_cast<void>(files.EraseAt(backupSlot, newName));
      platform::CheckDos(files.Close(in), kSourceClose);
      // The name that changed: the listing's, or else the backup's own.
      const bool listingChanged = !straight || listingFile.CheckUnchanged() != 0;
      platform::RaiseChangedName(files.Failure(),
                                 listingChanged ? listingFile.Path() : backupSlot.Path(),
                                 platform::kChangedBackupPlace);
    }
    if (straight || files.RenameAt(backupSlot, newName, backupSlot.Name()) == DosError::None) {
      backupSlot.Remember(linked);
      return complete(/*linked=*/true);
    }
    // TargetNotCreated tells it; a name that stays is the next run's clean-up.
    static_cast<void>(files.EraseAt(backupSlot, newName));
    return done(CopyResult::TargetNotCreated);
  };
  // Where the look by path found no file at the backup's name, the link is made straight
  // at it before the name is looked at in its directory: where the name is free, that is
  // all. Where it is taken (EEXIST: a link to nothing, say) or the file system makes no
  // links, the name is looked at then, and the backup made as for a name found.
  int straightLink = -1;  // the errno of that link; -1: not tried
  if (kind == BackupKind::LinkWherePossible && !target.found) {
    if (platform::PinDirectoryOf(files, target.hostPath, &backupSlot) != 0)
      return done(CopyResult::TargetNotCreated);
    straightLink = files.LinkAt(listingFile, backupSlot, backupSlot.Name());
    if (straightLink == 0) return linkedAs(backupSlot.Name(), /*straight=*/true);
    if (straightLink != EEXIST && !platform::IsNoLinksErrno(straightLink))
      return done(CopyResult::TargetNotCreated);
    files.Failure().ForgetHostFailure();
    const int looked = host.StatusAt(backupSlot.Directory(), backupSlot.Name(), &backupSlot.file);
    if (looked != 0 && looked != ENOENT) return done(CopyResult::TargetNotCreated);
    backupSlot.exists = looked == 0;
  } else if (platform::PinName(files, target.hostPath, &backupSlot) != 0) {
    return done(CopyResult::TargetNotCreated);
  }
  const platform::HostFileStatus existing = backupSlot.file;
  const bool backupExists = backupSlot.exists && existing.isRegular;
  if (kind != BackupKind::Copy && backupExists && !HasFileEntry(files, listingFile))
    return complete(/*linked=*/false, /*kept=*/true);
  // A dry run stops here: what follows writes. The old content is then read from the
  // listing, by the name it pinned.
  if (kind == BackupKind::DryRun) return complete(/*linked=*/false);

  // A file system that makes no links has told it already.
  if (kind == BackupKind::LinkWherePossible && !platform::IsNoLinksErrno(straightLink)) {
    // A backup that is already a second name of the listing's file (a run killed before
    // it erased its backup) is the backup: a rename of one name of a file over another
    // does nothing at all.
    if (backupExists && listingStatus.device == existing.device &&
        listingStatus.inode == existing.inode)
      return complete(/*linked=*/true);
    // Where the backup's name is free the link takes it straight; where it is taken (or
    // is taken meanwhile) the link gets a new name beside it, renamed over it.
    bool straight = !backupSlot.exists;
    for (;;) {
      const std::string newName = straight ? backupSlot.Name() : NewNameBesideBackup(backupSlot);
      const int err = files.LinkAt(listingFile, backupSlot, newName);
      if (err == EEXIST) {
        files.Failure().ForgetHostFailure();  // a name taken: the next one
        straight = false;
        continue;
      }
      if (err == 0) return linkedAs(newName, straight);
      if (!platform::IsNoLinksErrno(err)) return done(CopyResult::TargetNotCreated);
      files.Failure().ForgetHostFailure();  // a copy then
      break;
    }
  }
  made.result =
      CopyBackup(files, in, listingFile.file, backupSlot, backupName.View(), &made.shortWrite);
  if (made.result == CopyResult::Complete) {
    made.listing = std::move(listingFile);
    made.backup = std::move(backupSlot);
  }
  return made;
}

platform::DosResult OpenOldContent(platform::DosFiles& files, ListingBackup& made,
                                   platform::TextReader& reader, std::string_view dosName,
                                   bool fromListing) {
  const platform::PinnedName& name = made.kept || fromListing ? made.listing : made.backup;
  if (!name.IsSet()) return DosError::FileNotFound;
  // A backup linked just now is the listing's file, still open: the look at its name
  // after the link proved that the name names that file. It is read from there, once.
  if (!made.kept && !fromListing && made.content.IsOpen()) {
    files.NameAs(made.content, name.Path(), dosName);
    reader.Attach(std::move(made.content));
    return DosError::None;
  }
  // Another file or a link renamed over the name since the backup was made: what it holds
  // is no content of this listing.
  if (name.CheckUnchanged() == ESTALE)
    platform::RaiseChangedName(files.Failure(), name.Path(), platform::kChangedBackupPlace);
  platform::DosFile file;
  const platform::DosResult error =
      files.OpenPinned(name, platform::OpenAccess::Read, &file, dosName);
  if (error == DosError::None) reader.Attach(std::move(file));
  return error;
}

}  // namespace boarddata
