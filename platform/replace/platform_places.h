// The run-time error places the platform raises itself. Each module defines its places,
// with their words, in its own file; AddPlatformPlaces hands them all to a registry.
#pragma once

#include "platform/dosfs/error_place.h"

namespace platform {

// The platform's tables and the segment its modules share.
void AddPlatformPlaces(ErrorPlaceRegistry& registry);

}  // namespace platform
