// The run-time error places the board data library raises. Each module defines its
// places, with their words, in its own file; AddBoardPlaces hands them all to a registry.
#pragma once

#include "platform/dosfs/error_place.h"
#include "platform/dosfs/failure_context.h"

namespace boarddata {

platform::PlaceTable BoardOwnerPlaces();     // segment 0007h, board_owner.h
platform::PlaceTable BoardConfigPlaces();    // segment 0008h, board_config.cpp
platform::PlaceTable DirectoryListPlaces();  // segment 0009h, directory_list.cpp
platform::PlaceTable ListingBackupPlaces();  // segment 000Ch, 0010h to 0050h, listing_backup.cpp
platform::PlaceTable ListingWriterPlaces();  // segment 000Ch, 0060h to 00B0h, listing_writer.cpp
platform::PlaceTable NameClashPlaces();      // segment 000Dh, name_clash.h
// The board's words for places the platform raises on its files: the text files the
// programs write are listings, the files a batch replaces are listings, the file locked
// is PCBoard.dat (board_diagnostics.cpp).
platform::PlaceTable PlatformPlaceWords();

// What the hints of a failure call the files a run works on and their user.
inline constexpr platform::HintWords kBoardHintWords{.work = "the board",
                                                     .workUser = "the board's user"};

// The board data library's tables, the segment two of its modules share and its words
// for the platform's places.
void AddBoardPlaces(platform::ErrorPlaceRegistry& registry);

}  // namespace boarddata
