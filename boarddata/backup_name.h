// The name of a listing's backup, the same in both programs: the listing's name followed
// by ".old".
#pragma once

#include <string_view>

#include "boarddata/short_text.h"

namespace boarddata {

inline constexpr std::string_view kBackupSuffix = ".old";

// `listingName` followed by ".old", cut at 255 characters like every short text (a
// listing name of the directory table holds at most 30, so nothing is cut there).
ShortText BackupName(std::string_view listingName);

}  // namespace boarddata
