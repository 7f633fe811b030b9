// The run-time error places the platform raises itself. Each module defines its places,
// with their words, in its own file; AddPlatformPlaces hands them all to a registry.
#pragma once

#include "platform/error_place.h"

namespace platform {

PlaceTable TextFilePlaces();     // segment 0002h, text_file.cpp
PlaceTable CommitBatchPlaces();  // segment 000Bh, 0010h to 0050h, commit_batch.cpp
PlaceTable BoardLockPlaces();    // segment 000Bh, 0060h and 0070h, board_lock.cpp
PlaceTable PinnedNamePlaces();   // segment 0016h, pinned_name.cpp

// The platform's tables and the segment its modules share.
void AddPlatformPlaces(ErrorPlaceRegistry& registry);

}  // namespace platform
