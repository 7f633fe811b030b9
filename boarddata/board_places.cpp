#include "boarddata/board_places.h"

namespace boarddata {

namespace {

// What the file layers' places are on a board: the text files the programs write are
// the listings, the new files they replace are listings, the locked file is PCBoard.dat.
constexpr platform::ErrorPlaceInfo kFilePlaceWords[] = {
    {{0x0002, 0x0050},
     "writing a listing",
     "make room on the disk or raise the file-size limit and run again: the listing is "
     "untouched"},
    {{0x0002, 0x0060},
     "bringing a written listing to disk",
     "make room on the disk and run again: the listing is untouched"},
    {{0x0002, 0x0070},
     "closing a written listing",
     "make room on the disk and run again: the listing is untouched"},
    {{0x000B, 0x0010},
     "bringing a listing's new file to disk before it replaces the listing",
     "make room on the disk and run again: the listing is untouched"},
    {{0x000B, 0x0020},
     "closing a listing's new file",
     "make room on the disk and run again: the listing is untouched"},
    {{0x000B, 0x0030}, "bringing a listing's directory to disk", "an I/O error: check the disk"},
    {{0x000B, 0x0040},
     "renaming a listing's new file over the listing",
     "make the listing's directory writable"},
    {{0x000B, 0x0050},
     "erasing the backup of a rebuilt listing",
     "make the directory writable, then erase the .old by hand"},
    {{0x000B, 0x0060},
     "locking the board (PCBoard.dat) against a second run",
     "check the file system that holds PCBoard.dat"},
    {{0x000B, 0x0070}, "closing PCBoard.dat after the run", "an I/O error: check the disk"},
};

}  // namespace

void AddBoardPlaces(platform::ErrorPlaceRegistry& registry) {
  registry.Add(BoardOwnerPlaces());
  registry.Add(BoardConfigPlaces());
  registry.Add(DirectoryListPlaces());
  registry.Add(ListingBackupPlaces());
  registry.Add(ListingWriterPlaces());
  registry.Add(NameClashPlaces());
  registry.AddWords({"boarddata/board_places", kFilePlaceWords});
  // The rewrite in place came to the listing's writer from the backup's copy, and its
  // places were numbered on in the backup's segment. The numbers are what users see and
  // match in their scripts, so they stay as they are.
  registry.Add(platform::SharedSegment{
      0x000C, "boarddata/listing_backup", "boarddata/listing_writer",
      "the writer's rewrite in place was numbered on in the backup's segment; its numbers stay"});
}

}  // namespace boarddata
