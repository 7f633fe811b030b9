// Copies one file byte for byte and says by a code whether the copy is complete.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/dos_file.h"

namespace boarddata {

// clang-format 14 misreads an attribute on an enum with a base type.
// clang-format off
enum class [[nodiscard]] CopyResult : std::uint8_t {
  Complete = 0,          // target holds all bytes and is on disk; both closed
  SameName = 1,          // the names are the same text (or name one file); nothing was done
  SourceNotOpened = 2,   // none touched
  TargetNotCreated = 3,  // source closed again; target not made
  ShortCopy = 4,         // a write stored fewer bytes (a full disk); the partial target stays
};
// clang-format on

// Failed reads, failed writes other than a full disk, failed fsyncs and failed closes
// raise the run-time error.
CopyResult CopyFile(platform::DosFiles& files, std::string_view source, std::string_view target);

}  // namespace boarddata
