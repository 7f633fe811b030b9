// io_floor: the file work that rebuilding a board cannot do without, and nothing else,
// as the yardstick the benchmark measures TALVEN and SORVIK against. For every listing
// named in LISTFILE (one DOS name a line) it
//   1. copies the listing to its backup (the name followed by ".old") in blocks of the
//      programs' size (256 KiB) and brings the backup to disk, as a backup made as a copy is;
//   2. writes the listing again from the backup in those blocks and brings it to disk,
//      as the programs' TextWriter::Commit does;
//   3. erases the backup.
// It goes through the same DOS file layer as the programs (name look-up, read, write,
// fsync of the file and its directory, close, erase), so only the line work and the
// screen are left out.
//
// With --batch it does the file work of replacing every listing by a new file instead
// (the batch floor): per listing, a hard-linked backup (a new name beside "<name>.old",
// renamed over it) and the listing's content written once to a new file beside it, not
// brought to disk; then, for all listings together, each new file synced, each renamed
// over its listing, the directories synced, the backups erased and the directories
// synced again.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/block_copy.h"
#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"
#include "platform/host/environment.h"
#include "platform/host/host_files.h"
#include "platform/replace/replacement_file.h"

namespace {

using platform::DosError;
using platform::ErrorPlace;

// The copies move the blocks of CopyBytes, which are those of the text files, so the
// floor moves the same blocks as the programs.
static_assert(platform::kCopyBlockSize == platform::TextReader::kBlockSize);
static_assert(platform::kCopyBlockSize == platform::TextWriter::kBlockSize);
// Room for a DOS name of 255 characters and the suffix.
constexpr std::size_t kNameCapacity = 255;

constexpr ErrorPlace kOpenSource{0x00F0, 0x0010};
constexpr ErrorPlace kCreateTarget{0x00F0, 0x0020};
constexpr ErrorPlace kRead{0x00F0, 0x0030};
constexpr ErrorPlace kWrite{0x00F0, 0x0040};
constexpr ErrorPlace kCommit{0x00F0, 0x0050};
constexpr ErrorPlace kClose{0x00F0, 0x0060};
constexpr ErrorPlace kErase{0x00F0, 0x0070};
constexpr ErrorPlace kLink{0x00F0, 0x0080};
constexpr ErrorPlace kRename{0x00F0, 0x0090};

constexpr const char* kUsage =
    "Usage: io_floor [--batch] LISTFILE\n"
    "For each listing named in LISTFILE (a host path; one DOS name a line): copies it to\n"
    "NAME.old and brings that to disk, writes NAME again from NAME.old and brings it to\n"
    "disk, erases NAME.old. With --batch: links NAME.old to NAME and writes NAME once to\n"
    "a new file beside it; then syncs the new files, renames them over the listings,\n"
    "syncs the directories and erases the backups. Drive letters are mapped through\n"
    "DOSDRIVE_X.\n";

// Copies `source` to `target` block by block and brings the target to disk.
void CopyToDisk(platform::DosFiles& files, std::string_view source, std::string_view target) {
  platform::DosFile in;
  platform::CheckDos(files.Open(source, platform::OpenAccess::Read, &in), kOpenSource);
  platform::DosFile out;
  platform::CheckDos(files.Create(target, &out), kCreateTarget);
  if (!platform::CopyBytes(files, in, out, kRead, kWrite))
    platform::RaiseRunTimeError(DosError::DiskWriteError, kWrite);
  platform::CheckDos(files.Commit(out), kCommit);
  platform::CheckDos(files.Close(in), kClose);
  platform::CheckDos(files.Close(out), kClose);
}

void RoundTrip(platform::DosFiles& files, std::string_view listing) {
  std::string backup(listing);
  backup.append(".old");
  CopyToDisk(files, listing, backup);
  CopyToDisk(files, backup, listing);
  platform::CheckDos(files.Erase(backup), kErase);
}

// One listing replaced in the batch floor: its new file, open and written, and its
// backup, to erase once the new file is in place.
struct Pending {
  platform::DosFile file;
  std::string newPath;
  std::string listingPath;
  std::string backupPath;
};

// The walk of the batch floor for one listing: the linked backup and the new file.
Pending WriteNewFile(platform::DosFiles& files, std::string_view listing) {
  Pending pending;
  platform::DosFile in;
  platform::CheckDos(files.Open(listing, platform::OpenAccess::Read, &in), kOpenSource);
  pending.listingPath = in.HostPath();
  // The backup's DOS name is looked up as the programs must look it up (an existing
  // one in other letter case keeps its spelling).
  std::string backup(listing);
  backup.append(".old");
  const platform::ResolvedName backupName = files.ResolveForCreate(backup);
  platform::CheckDos(backupName.error, kLink);
  pending.backupPath = backupName.hostPath;
  const std::string link = platform::NewNameBeside(pending.backupPath);
  if (files.Link(pending.listingPath, link) != 0)
    platform::RaiseRunTimeError(DosError::AccessDenied, kLink);
  platform::CheckDos(files.Rename(link, pending.backupPath), kRename);
  pending.newPath = platform::NewNameBeside(pending.listingPath);
  if (files.CreateNewHostPath(pending.newPath, &pending.file) != 0)
    platform::RaiseRunTimeError(DosError::AccessDenied, kCreateTarget);
  if (!platform::CopyBytes(files, in, pending.file, kRead, kWrite))
    platform::RaiseRunTimeError(DosError::DiskWriteError, kWrite);
  platform::CheckDos(files.Close(in), kClose);
  return pending;
}

// The commit of the batch floor, all listings together.
void CommitAll(platform::DosFiles& files, std::vector<Pending>& batch) {
  std::vector<std::string> directories;
  for (Pending& pending : batch) {
    platform::CheckDos(files.Sync(pending.file), kCommit);
    platform::CheckDos(files.Close(pending.file), kClose);
    std::string directory = platform::HostDirectoryOf(pending.listingPath);
    if (std::find(directories.begin(), directories.end(), directory) == directories.end())
      directories.push_back(std::move(directory));
  }
  for (const Pending& pending : batch)
    platform::CheckDos(files.Rename(pending.newPath, pending.listingPath), kRename);
  for (const std::string& directory : directories)
    platform::CheckDos(files.SyncDirectory(directory), kCommit);
  for (const Pending& pending : batch)
    platform::CheckDos(files.EraseHostPath(pending.backupPath), kErase);
  for (const std::string& directory : directories)
    platform::CheckDos(files.SyncDirectory(directory), kCommit);
  batch.clear();
}

}  // namespace

int main(int argc, char** argv) {
  const bool batchFloor = argc == 3 && std::string_view(argv[1]) == "--batch";
  if (batchFloor) {
    --argc;
    ++argv;
  }
  if (argc != 2 || std::string_view(argv[1]) == "--help") {
    std::fputs(kUsage, argc == 2 ? stdout : stderr);
    return argc == 2 ? 0 : 2;
  }
  platform::DosFiles files(platform::PosixHostFiles(), platform::Environment::FromProcess());
  try {
    platform::TextReader names(files);
    if (names.OpenHostPath(argv[1]) != DosError::None) {
      std::fprintf(stderr, "io_floor: cannot open %s\n", argv[1]);
      return 2;
    }
    std::vector<Pending> batch;
    // One name at a time: the list is never held whole either.
    while (!names.AtEnd()) {
      const std::string_view name = names.ReadLine(kNameCapacity);
      if (name.empty()) continue;
      if (batchFloor)
        batch.push_back(WriteNewFile(files, std::string(name)));
      else
        RoundTrip(files, std::string(name));
    }
    names.Close();
    CommitAll(files, batch);
  } catch (const platform::RunTimeError& error) {
    const std::string report = platform::RunTimeErrorReport(error.Number(), error.Place());
    std::fputs(report.c_str(), stdout);
    return static_cast<int>(error.Number());
  }
  return 0;
}
