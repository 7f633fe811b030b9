#include "boarddata/name_clash.h"

#include <cerrno>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "boarddata/backup_name.h"
#include "boarddata/board_places.h"
#include "boarddata/short_text.h"
#include "platform/dosfs/dos_path.h"
#include "platform/host/directory_snapshot.h"
#include "platform/host/host_path.h"
#include "platform/replace/replacement_file.h"

namespace boarddata {

platform::PlaceTable NameClashPlaces() {
  static constexpr platform::ErrorPlaceInfo kPlaces[] = {kNameClashPlace, kNameClashClosePlace};
  return {"boarddata/name_clash", kPlaces};
}

namespace {

using platform::DosError;

constexpr std::string_view kBoardFileHint =
    "give the main listing (line 30 of the conference record) a name of its own, none of the "
    "files the run reads";

constexpr std::string_view kTwinsHint =
    "rename one of the two files, so that no two names in the directory differ only in letter "
    "case";

std::string Upper(std::string_view text) {
  std::string upper;
  for (char c : text) upper.push_back(platform::AsciiUpper(c));
  return upper;
}

// A directory and a name in it without regard to letter case, as DOS would see it.
struct Place {
  bool known = false;  // false: the directory could not be looked at
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string name;       // in upper case
  std::string directory;  // the host directory and the name as it is spelled there
  std::string spelled;

  bool operator==(const Place& other) const {
    return known && other.known && device == other.device && inode == other.inode &&
           name == other.name;
  }
};

Place PlaceOf(platform::HostFiles& host, const std::string& hostPath) {
  Place place;
  platform::HostFileStatus status;
  place.directory = platform::HostDirectoryOf(hostPath);
  if (host.Status(place.directory, &status) != 0) return place;
  place.known = true;
  place.device = status.device;
  place.inode = status.inode;
  place.spelled = platform::HostFileNameOf(hostPath);
  place.name = Upper(place.spelled);
  return place;
}

// Which file a name stands for, whether it exists yet or not: a backup or the main
// listing may still be missing and be made by the run.
struct FileIdentity {
  bool resolved = false;  // false: the name leads nowhere (and so clashes with nothing)
  bool exists = false;
  std::uint64_t device = 0;  // of the file, when it exists
  std::uint64_t inode = 0;
  Place missing;  // where a missing file would be made
  // Where the name itself is, its last symbolic link not followed, and whether it is one.
  Place place;
  bool isLink = false;
  Place real;  // where the file is, every link on the way followed, when it exists

  bool SameFile(const FileIdentity& other) const {
    if (!resolved || !other.resolved || exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : missing == other.missing;
  }
};

enum class Name {
  Followed,  // read and written through symbolic links
  Replaced,  // a backup: a symbolic link there is replaced, never written through
};

// `host` looks at the host for `files`, which gives the environment and the current
// directory the names are resolved in.
FileIdentity IdentityOf(const platform::DosFiles& files, platform::HostFiles& host,
                        std::string_view dosName, Name kind) {
  FileIdentity identity;
  const platform::ResolvedName name =
      platform::ResolveForCreate(dosName, files.GetEnvironment(), files.CurrentDirectory(), host);
  if (name.error != DosError::None) return identity;
  identity.place = PlaceOf(host, name.hostPath);
  platform::HostFileStatus status;
  const int looked = host.LinkStatus(name.hostPath, &status);
  if (looked == 0 && status.isSymbolicLink) {
    identity.isLink = true;
    if (kind == Name::Replaced) {
      // Only its own place can be another name of it.
      identity.resolved = identity.place.known;
      return identity;
    }
  }
  // The look-up found the file (its status with links followed); a name that is no link
  // has the status it was just looked at with (a directory, which no look-up of a file
  // finds).
  platform::HostFileStatus file = name.status;
  if (!name.found && looked == 0 && !identity.isLink) file = status;
  if (name.found || (looked == 0 && !identity.isLink) ||
      (identity.isLink && host.Status(name.hostPath, &file) == 0)) {
    identity.resolved = true;
    identity.exists = true;
    identity.device = file.device;
    identity.inode = file.inode;
    // A name that is no link is where its file is.
    if (!identity.isLink)
      identity.real = identity.place;
    else if (std::string real; host.RealPath(name.hostPath, &real) == 0)
      identity.real = PlaceOf(host, real);
    return identity;
  }
  // A missing file: its directory exists (the name resolved for creating), and on DOS a
  // name differing only in letter case would be the same file. Through a symbolic link
  // to nothing the file is made where the link points.
  std::string target = name.hostPath;
  if (identity.isLink || looked != ENOENT)
    if (platform::DanglingLinkTarget(host, name.hostPath, &target) != 0) return identity;
  identity.missing = PlaceOf(host, target);
  identity.resolved = identity.missing.known;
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

// False where WalkOpens is sure to be false without asking the host to open the file: the
// open refuses a name that leads to no file, a directory and a file without any write
// permission bit before it opens anything. True leaves it to the host's open.
bool WalkMayOpen(platform::DosFiles& files, std::string_view dosName) {
  const platform::ResolvedName name = files.ResolveExisting(dosName);
  if (name.error != DosError::None) return false;
  platform::HostFileStatus status = name.status;
  if (!name.found && files.Host().Status(name.hostPath, &status) != 0) return false;
  return !status.isDirectory && status.anyWriteBit;
}

// How far the walk is taken to go: up to the first listing WalkOpens refuses, or the
// first WalkMayOpen refuses (a walk that may go further than the real one: every name it
// looks at the real one looks at too).
enum class WalkReach { Opened, MayOpen };

// Each refers to a listing's identity in the table of them, which outlives it: a copy
// of each for every listing and backup would double the memory of the check.
struct Named {
  std::string words;
  const FileIdentity* identity;
};

struct Backup {
  std::string words;
  FileIdentity identity;
  const FileIdentity* listing;  // of the listing it is the backup of
};

// True when making `backup` would destroy the file `other` names.
bool Destroys(const Backup& backup, const FileIdentity& other) {
  // A symbolic link is replaced by the backup: only a name of the same place is it.
  if (backup.identity.isLink) return backup.identity.place == other.place;
  if (!backup.identity.SameFile(other)) return false;
  // A backup that is a second name of its own listing's file (a killed run's) is that
  // file: the listing itself, by whatever name, is no clash; a listing of the backup's
  // own name still is.
  return !backup.identity.SameFile(*backup.listing) || backup.identity.place == other.place;
}

std::string ListingWords(int entry, std::string_view name) {
  return "listing " + std::to_string(entry) + " (" + std::string(name) + ")";
}

// A name of the walk that is on disk, and where.
struct OnDisk {
  std::string words;
  Place place;
};

// The names on disk of a file the walk reads or writes: the name itself, and where its
// links lead. The programs' own files beside it are named after these.
void AddOnDisk(std::vector<OnDisk>* names, const std::string& words, const FileIdentity& identity,
               bool followed) {
  if (!identity.exists && !identity.isLink) return;
  names->push_back({words, identity.place});
  if (followed && identity.exists) names->push_back({words, identity.real});
}

// Two names on disk in one directory that differ only in letter case: DOS would take
// them for one file, and what the walk writes for the one (its backup, its ready file)
// would be found for the other. Names that are not on disk are none: the walk makes them
// with the spelling of a file that matches without regard to letter case.
std::optional<NameClash> FindLetterCaseTwins(const std::vector<OnDisk>& names) {
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, const OnDisk*> seen;
  for (const OnDisk& named : names) {
    if (!named.place.known) continue;
    const auto [found, added] =
        seen.emplace(std::tuple(named.place.device, named.place.inode, named.place.name), &named);
    const Place& other = found->second->place;
    if (added || other.spelled == named.place.spelled) continue;
    return NameClash{found->second->words, named.words, std::string(kTwinsHint),
                     other.spelled + " and " + named.place.spelled + " in " +
                         (other.directory.empty() ? std::string(".") : other.directory)};
  }
  return std::nullopt;
}

}  // namespace

std::vector<BoardFile> StartUpFiles(const BoardConfig& config) {
  return {{"PCBoard.dat", std::string(BoardConfig::PcboardDatName(config.BoardDirectory()).View())},
          {"the conference records file", platform::CutDosName(config.ConfNamesPath.View())},
          {"the directory list", platform::CutDosName(config.DirListPath.View())}};
}

namespace {

std::optional<NameClash> FindNameClashIn(platform::DosFiles& files, platform::HostFiles& host,
                                         const DirectoryTable& table,
                                         std::optional<std::string_view> mainListing,
                                         const std::vector<BoardFile>& boardFiles,
                                         WalkReach reach) {
  // Every listing of the table that exists, also one behind the walk's end: a backup
  // or the main listing written over it would destroy it just the same.
  std::vector<Named> listings;
  listings.reserve(DirectoryTable::kEntries);
  std::vector<OnDisk> onDisk;
  onDisk.reserve(3 * DirectoryTable::kEntries);
  std::vector<FileIdentity> identities(DirectoryTable::kEntries + 1);
  for (int entry = 1; entry <= DirectoryTable::kEntries; ++entry) {
    const std::string_view name = table.DirFileName(entry).View();
    identities[entry] = IdentityOf(files, host, name, Name::Followed);
    if (identities[entry].exists)
      listings.push_back({ListingWords(entry, name), &identities[entry]});
    AddOnDisk(&onDisk, ListingWords(entry, name), identities[entry], /*followed=*/true);
  }

  std::vector<Backup> backups;
  backups.reserve(DirectoryTable::kEntries);
  for (int entry = 1; entry <= DirectoryTable::kEntries; ++entry) {
    const std::string_view name = table.DirFileName(entry).View();
    const FileIdentity& listing = identities[entry];
    // A listing that is the backup of one before it is made by the walk itself, so the
    // walk would reach it even when it does not exist yet.
    for (const Backup& backup : backups)
      if (Destroys(backup, listing)) return NameClash{backup.words, ListingWords(entry, name)};
    if (!(reach == WalkReach::Opened ? WalkOpens(files, name) : WalkMayOpen(files, name))) break;

    const ShortText backupName = BackupName(name);
    Backup backup{
        "the backup " + std::string(backupName.View()) + " of " + ListingWords(entry, name),
        IdentityOf(files, host, backupName.View(), Name::Replaced), &listing};
    // A backup name that is the listing's own (a long name cut back to the same 79
    // characters) makes the copy refuse, which ends the walk there.
    if (backup.identity.place == listing.place) break;
    for (const Named& other : listings)
      if (Destroys(backup, *other.identity)) return NameClash{backup.words, other.words};
    AddOnDisk(&onDisk, backup.words, backup.identity, /*followed=*/false);
    backups.push_back(std::move(backup));
  }

  if (mainListing) {
    const FileIdentity main = IdentityOf(files, host, *mainListing, Name::Followed);
    const std::string mainWords = "the main listing " + std::string(*mainListing);
    AddOnDisk(&onDisk, mainWords, main, /*followed=*/true);
    for (const Named& other : listings)
      if (other.identity->SameFile(main)) return NameClash{mainWords, other.words};
    for (const Backup& backup : backups)
      if (Destroys(backup, main)) return NameClash{mainWords, backup.words};
    // The board's own files: the ones the start-up read, and the optional ones that are
    // there.
    for (const BoardFile& file : boardFiles) {
      const FileIdentity identity = IdentityOf(files, host, file.dosName, Name::Followed);
      if (identity.exists && identity.SameFile(main))
        return NameClash{mainWords, file.words + " (" + file.dosName + ")",
                         std::string(kBoardFileHint)};
    }
  }
  return FindLetterCaseTwins(onDisk);
}

}  // namespace

std::optional<NameClash> FindNameClash(platform::DosFiles& files, const DirectoryTable& table,
                                       std::optional<std::string_view> mainListing,
                                       const std::vector<BoardFile>& boardFiles) {
  // Nothing changes while the names are looked at: each directory is read once.
  platform::DirectorySnapshot host(files.Host());
  // A walk taken further than the real one looks at more backups: where it finds no
  // clash, the real one finds none. Only where it finds one is each listing opened, to
  // know where the real walk stops and which clash it meets first.
  if (!FindNameClashIn(files, host, table, mainListing, boardFiles, WalkReach::MayOpen))
    return std::nullopt;
  return FindNameClashIn(files, host, table, mainListing, boardFiles, WalkReach::Opened);
}

void CheckNameClashes(platform::DosFiles& files, const DirectoryTable& table,
                      std::optional<std::string_view> mainListing,
                      platform::Diagnostics& diagnostics,
                      const std::vector<BoardFile>& boardFiles) {
  const std::optional<NameClash> clash = FindNameClash(files, table, mainListing, boardFiles);
  if (!clash) return;
  if (!clash->twins.empty())
    diagnostics.Write(clash->first + " and " + clash->second + " are " + clash->twins +
                      ", names that differ only in letter case, which DOS takes for one file; "
                      "nothing was changed");
  else
    diagnostics.Write(clash->first + " is also " + clash->second +
                      "; writing one would destroy the other, so nothing was changed");
  if (!clash->hint.empty()) files.Failure().SetHint(clash->hint);
  platform::RaiseRunTimeError(DosError::AccessDenied, kNameClashPlace);
}

}  // namespace boarddata
