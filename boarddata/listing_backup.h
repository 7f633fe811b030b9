// The ".old" backup of a listing, made before the listing is written anew. Where the
// file system allows it the backup is a second name of the listing's file (a hard link:
// straight at "<listing>.old" where that name is free, else made under a new name and
// renamed over it, so an existing backup is replaced in one step and a backup name that
// is a symbolic link is replaced, never written through); elsewhere it is a copy, brought
// to disk and renamed the same way.
// Whether the backup was made is told by a code, which the walks' stop rules test.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/pinned_name.h"
#include "platform/dosfs/text_file.h"

namespace boarddata {

// clang-format 14 misreads an attribute on an enum with a base type.
// clang-format off
enum class [[nodiscard]] CopyResult : std::uint8_t {
  Complete = 0,          // the backup is made (or kept) and on disk; the files closed
  SameName = 1,          // the names are the same text (or name one file); nothing was done
  SourceNotOpened = 2,   // none touched
  TargetNotCreated = 3,  // listing closed again; backup not made
  ShortCopy = 4,         // a write stored fewer bytes (a full disk); the partial copy stays
};
// clang-format on

// DryRun: the checks of LinkWherePossible up to the first step that writes, which it
// does not take: Complete then says that a real run would go on to make the backup.
enum class BackupKind { LinkWherePossible, Copy, DryRun };

// Whether the backup was made decides what the walk may do next, so a result that is
// dropped is a mistake.
struct [[nodiscard]] ListingBackup {
  CopyResult result = CopyResult::SourceNotOpened;
  bool linked = false;  // the backup is a second name of the listing's file
  // The listing holds no file entry and its backup existed as a file: the backup is
  // kept as it is (it may be the only copy of what an earlier run dropped), and the
  // listing's old content is read from the listing itself.
  bool kept = false;
  std::string backupPath;  // the host path of the backup
  // The listing's file (its name after the links the rule let the walk follow) and the
  // backup's name, pinned with the files they named when the backup was made; set when
  // the result is Complete.
  platform::PinnedName listing;
  platform::PinnedName backup;
  // A linked backup's file (the listing's own), open since the backup was made, for
  // OpenOldContent to read from the first time; closed otherwise.
  platform::DosFile content;
  // ShortCopy: the write that stored fewer bytes.
  std::optional<platform::HostFailure> shortWrite;
};

// Backs `listing` up to `backup` as above. SameName: the two names are the same text, or
// name the listing's own file in other letter case; SourceNotOpened: the listing cannot
// be opened for reading and writing; TargetNotCreated: the backup cannot be made;
// ShortCopy: the disk filled during a copy (the short copy stands under the backup name,
// as a short copy always did). Failed reads, writes, syncs and closes raise the run-time
// error. A symbolic link at the listing's name that the link rule refuses raises error 5
// before anything is touched (with `refusedLink` given, it is put there instead, the
// result SourceNotOpened, for the caller to raise with RaiseRefusedLink); a listing or a
// backup whose name is changed while the backup is made raises error 5, the new name
// removed again.
[[nodiscard]] ListingBackup MakeListingBackup(platform::DosFiles& files, std::string_view listing,
                                              std::string_view backup,
                                              BackupKind kind = BackupKind::LinkWherePossible,
                                              platform::RefusedLink* refusedLink = nullptr);

// Opens the old content of the listing `made` backed up (the backup, or the listing itself
// where its backup was kept, or `fromListing`: a dry run, which makes no backup) in
// `reader`, by the name pinned when the backup was made: AccessDenied when another file
// stands there now. A linked backup is read the first time from the file the backup
// kept open (`made.content`, handed to `reader`), later ones by its name.
platform::DosResult OpenOldContent(platform::DosFiles& files, ListingBackup& made,
                                   platform::TextReader& reader, std::string_view dosName,
                                   bool fromListing = false);

}  // namespace boarddata
