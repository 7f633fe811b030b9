#include "boarddata/board_places.h"

namespace boarddata {

void AddBoardPlaces(platform::ErrorPlaceRegistry& registry) {
  registry.Add(BoardOwnerPlaces());
  registry.Add(BoardConfigPlaces());
  registry.Add(DirectoryListPlaces());
  registry.Add(ListingBackupPlaces());
  registry.Add(ListingWriterPlaces());
  registry.Add(NameClashPlaces());
  registry.AddWords(PlatformPlaceWords());
  // The rewrite in place came to the listing's writer from the backup's copy, and its
  // places were numbered on in the backup's segment. The numbers are what users see and
  // match in their scripts, so they stay as they are.
  registry.Add(platform::SharedSegment{
      0x000C, "boarddata/listing_backup", "boarddata/listing_writer",
      "the writer's rewrite in place was numbered on in the backup's segment; its numbers stay"});
}

}  // namespace boarddata
