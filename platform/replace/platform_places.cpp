#include "platform/replace/platform_places.h"

#include "platform/dosfs/pinned_name.h"
#include "platform/dosfs/text_file.h"
#include "platform/replace/board_lock.h"
#include "platform/replace/commit_batch.h"

namespace platform {

void AddPlatformPlaces(ErrorPlaceRegistry& registry) {
  registry.Add(TextFilePlaces());
  registry.Add(CommitBatchPlaces());
  registry.Add(BoardLockPlaces());
  registry.Add(PinnedNamePlaces());
  // The lock's places were numbered after the batch's, in its segment, before each
  // module had one of its own. The numbers are what users see and match in their
  // scripts, so they stay as they are.
  registry.Add(SharedSegment{0x000B, "platform/replace/commit_batch", "platform/replace/board_lock",
                             "the lock was numbered in the batch's segment; its numbers stay"});
}

}  // namespace platform
