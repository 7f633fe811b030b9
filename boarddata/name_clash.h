// Two names of one run that name one file: the backup of a listing that is another
// listing of the walk, or (TALVEN) the main listing that is a listing or a backup of the
// walk, or one of the board's own files the run reads. Copying or writing the one would
// destroy the other, so the run ends before anything is touched. A listing named twice
// is no clash: it is simply done twice.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/error_place.h"
#include "platform/process/diagnostics.h"

namespace boarddata {

inline constexpr platform::ErrorPlaceInfo kNameClashPlace{
    {0x000D, 0x0010},
    "checking that no two names of the run name one file",
    "give each area a listing whose name is no other area's listing or backup, nor the main "
    "listing"};
inline constexpr platform::ErrorPlaceInfo kNameClashClosePlace{
    {0x000D, 0x0020}, "closing a listing after checking its name", "an I/O error: check the disk"};

struct NameClash {
  std::string first;      // in words: "the backup C:\PCB\DIR1.old of listing 1 (C:\PCB\DIR1)"
  std::string second;     // in words: "listing 2 (C:\PCB\DIR1.OLD)"
  std::string hint = {};  // what to change, when the place's own hint does not say it
  // Two names on disk that differ only in letter case, as "DIR1 and dir1 in /srv/PCB";
  // "" for other clashes.
  std::string twins = {};
};

// A file of the board that the run reads, which the main listing must not replace.
struct BoardFile {
  std::string words;    // "the directory list"
  std::string dosName;  // as the run opens it
};

// The board's files the start-up read: PCBoard.dat, the conference records file and the
// directory list.
std::vector<BoardFile> StartUpFiles(const BoardConfig& config);

// Looks at the backups of the entries the walk reaches: from entry 1 on, up to the first
// whose listing cannot be opened for reading and writing (known from its status where
// the open would refuse it before asking the host; where that leaves a clash, each
// listing up to the walk's stop is opened and closed again to know it, and a failed close
// raises the run-time error); at the main listing; and at every
// listing of the table that exists, also behind the walk's end. Names are compared as the
// files they resolve to: the same device and inode when the file exists, else the same
// directory and the same name without regard to letter case. A backup name that is a
// symbolic link is replaced by the backup, never written through, so it is the same only
// as a name of the same place (the same directory and name). `mainListing` is TALVEN's
// main listing, nothing for SORVIK; `boardFiles` the files it must not name (one that
// does not exist is none). Two of these names (their last links followed or not) that
// are on disk and differ only in letter case in one directory are a clash too: DOS would
// take them for one file. Returns the first clash found, or nothing.
std::optional<NameClash> FindNameClash(platform::DosFiles& files, const DirectoryTable& table,
                                       std::optional<std::string_view> mainListing,
                                       const std::vector<BoardFile>& boardFiles = {});

// FindNameClash; a clash is told in one line on `diagnostics` and raises the run-time
// error AccessDenied at kNameClashPlace.
void CheckNameClashes(platform::DosFiles& files, const DirectoryTable& table,
                      std::optional<std::string_view> mainListing,
                      platform::Diagnostics& diagnostics,
                      const std::vector<BoardFile>& boardFiles = {});

}  // namespace boarddata
