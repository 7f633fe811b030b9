// The run-time error places TALVEN raises itself, defined with their words beside the
// code that raises them (rebuilder_run.cpp: segments 0010h and 0014h).
#pragma once

#include "platform/dosfs/error_place.h"

namespace rebuilder {

// TALVEN's own tables; the platform and the board data library add theirs.
void AddRebuilderPlaces(platform::ErrorPlaceRegistry& registry);

}  // namespace rebuilder
