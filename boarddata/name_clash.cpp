#include "boarddata/name_clash.h"

#include <cstdint>
#include <vector>

#include "boarddata/backup_name.h"
#include "boarddata/short_text.h"

namespace boarddata {

namespace {

using platform::DosError;

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Which file a name stands for, whether it exists yet or not: a backup or the main
// listing may still be missing and be made by the run.
struct FileIdentity {
  bool resolved = false;  // false: the name leads nowhere (and so clashes with nothing)
  bool exists = false;
  std::uint64_t device = 0;  // of the file, or of its directory when it is missing
  std::uint64_t inode = 0;
  std::string missingName;  // a missing file's name in upper case

  bool SameFile(const FileIdentity& other) const {
    return resolved && other.resolved && exists == other.exists && device == other.device &&
           inode == other.inode && missingName == other.missingName;
  }
};

FileIdentity IdentityOf(platform::DosFiles& files, std::string_view dosName) {
  FileIdentity identity;
  const platform::ResolvedName name = files.ResolveForCreate(dosName);
  if (name.error != DosError::None) return identity;
  platform::HostFileStatus status;
  if (files.Host().Status(name.hostPath, &status) == 0) {
    identity.resolved = true;
    identity.exists = true;
    identity.device = status.device;
    identity.inode = status.inode;
    return identity;
  }
  // A missing file: its directory exists (the name resolved for creating), and on DOS a
  // name differing only in letter case would be the same file.
  const std::size_t slash = name.hostPath.find_last_of('/');
  const std::string directory = slash == std::string::npos ? std::string(".")
                                : slash == 0               ? std::string("/")
                                                           : name.hostPath.substr(0, slash);
  if (files.Host().Status(directory, &status) != 0) return identity;
  identity.resolved = true;
  identity.device = status.device;
  identity.inode = status.inode;
  for (char c : name.hostPath.substr(slash == std::string::npos ? 0 : slash + 1))
    identity.missingName.push_back(AsciiUpper(c));
  return identity;
}

// True when the walk can open the listing: both programs copy it with read and write
// access, and stop at the first that cannot be opened so.
bool WalkOpens(platform::DosFiles& files, std::string_view dosName) {
  platform::DosFile file;
  if (files.Open(dosName, platform::OpenAccess::ReadWrite, &file) != DosError::None) return false;
  platform::CheckDos(files.Close(file), kNameClashClosePlace);
  return true;
}

struct Named {
  std::string words;
  FileIdentity identity;
};

std::string ListingWords(int entry, std::string_view name) {
  return "listing " + std::to_string(entry) + " (" + std::string(name) + ")";
}

}  // namespace

std::optional<NameClash> FindNameClash(platform::DosFiles& files, const DirectoryTable& table,
                                       std::optional<std::string_view> mainListing) {
  // Every listing of the table that exists, also one behind the walk's end: a backup
  // or the main listing written over it would destroy it just the same.
  std::vector<Named> listings;
  std::vector<FileIdentity> identities(DirectoryTable::kEntries + 1);
  for (int entry = 1; entry <= DirectoryTable::kEntries; ++entry) {
    const std::string_view name = table.DirFileName(entry).View();
    identities[entry] = IdentityOf(files, name);
    if (identities[entry].exists)
      listings.push_back({ListingWords(entry, name), identities[entry]});
  }

  std::vector<Named> backups;
  for (int entry = 1; entry <= DirectoryTable::kEntries; ++entry) {
    const std::string_view name = table.DirFileName(entry).View();
    const FileIdentity& listing = identities[entry];
    // A listing that is the backup of one before it is made by the walk itself, so the
    // walk would reach it even when it does not exist yet.
    for (const Named& backup : backups)
      if (backup.identity.SameFile(listing))
        return NameClash{backup.words, ListingWords(entry, name)};
    if (!WalkOpens(files, name)) break;

    const ShortText backupName = BackupName(name);
    const FileIdentity backup = IdentityOf(files, backupName.View());
    // A backup name that is the listing's own (a long name cut back to the same 79
    // characters) makes the copy refuse, which ends the walk there.
    if (backup.SameFile(listing)) break;
    const std::string backupWords =
        "the backup " + std::string(backupName.View()) + " of " + ListingWords(entry, name);
    for (const Named& other : listings)
      if (other.identity.SameFile(backup)) return NameClash{backupWords, other.words};
    backups.push_back({backupWords, backup});
  }

  if (mainListing) {
    const FileIdentity main = IdentityOf(files, *mainListing);
    const std::string mainWords = "the main listing " + std::string(*mainListing);
    for (const std::vector<Named>* names : {&listings, &backups})
      for (const Named& other : *names)
        if (other.identity.SameFile(main)) return NameClash{mainWords, other.words};
  }
  return std::nullopt;
}

void CheckNameClashes(platform::DosFiles& files, const DirectoryTable& table,
                      std::optional<std::string_view> mainListing,
                      platform::Diagnostics& diagnostics) {
  const std::optional<NameClash> clash = FindNameClash(files, table, mainListing);
  if (!clash) return;
  diagnostics.Write(clash->first + " is also " + clash->second +
                    "; writing one would destroy the other, so nothing was changed");
  platform::RaiseRunTimeError(DosError::AccessDenied, kNameClashPlace);
}

}  // namespace boarddata
