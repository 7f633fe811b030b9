// The run-time error places SORVIK raises itself, each module's defined with their words
// beside the code that raises them.
#pragma once

#include "platform/dosfs/error_place.h"

namespace clearer {

platform::PlaceTable BiosConsolePlaces();  // segment 0021h, bios_console.h
platform::PlaceTable ClearerRunPlaces();   // segment 0020h, clearer_run.h

// SORVIK's own tables; the platform and the board data library add theirs.
void AddClearerPlaces(platform::ErrorPlaceRegistry& registry);

}  // namespace clearer
