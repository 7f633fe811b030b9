// The run-time error places with their words, and the registry the diagnostics look
// them up in. Each module defines its places beside the code that raises them and hands
// its table to the registry; this file knows no module and nothing of boards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dosfs/dos_error.h"

namespace platform {

// A place and what it says on standard error: what the program was doing there, the
// likely fix, whether the failure is that of a call on a DOS name (open, create, erase)
// rather than on an open file, and whether the fix is what a full disk needs there (else
// a full disk gets the hint of its own cause). It stands for its place wherever a place
// is raised.
struct ErrorPlaceInfo {
  ErrorPlace place;
  const char* doing;
  const char* fix;
  bool onName = false;
  bool fixMakesRoom = false;

  constexpr operator ErrorPlace() const { return place; }  // NOLINT: a place with words
};

// The places one module raises, under the module's name ("platform/dosfs/text_file").
struct PlaceTable {
  std::string_view module;
  std::span<const ErrorPlaceInfo> places;
};

// A segment that two modules number places in. Each module has segments of its own;
// one shared is declared with the reason, so that no sharing happens by accident.
struct SharedSegment {
  std::uint16_t segment;
  std::string_view module;
  std::string_view otherModule;
  std::string_view reason;
};

// "SSSS:OOOO" of a place, upper-case hexadecimal.
std::string PlaceText(ErrorPlace place);

class ErrorPlaceRegistry {
 public:
  // A table or a shared segment added again (by a second start-up of a layer on one
  // run) is taken once.
  void Add(PlaceTable table);
  void Add(SharedSegment shared);
  // Words a higher layer gives to places a lower one raises, in its own terms (the board
  // layer says that the file written is a listing): they stand for the places' own, which
  // speak of files and calls only. `words.module` is the layer that gives them.
  void AddWords(PlaceTable words);

  // The place's words (those a higher layer gave it first); for a place no table holds,
  // "working" and no fix.
  ErrorPlaceInfo Describe(ErrorPlace place) const;

  const std::vector<PlaceTable>& Tables() const { return tables_; }
  const std::vector<SharedSegment>& SharedSegments() const { return shared_; }

  // What is wrong with the places registered, one line each: a place defined twice, a
  // place without its words, an offset that is no multiple of 10h, a segment that two
  // modules number places in without being declared shared by them, words given to a
  // place no table holds or for another kind of failure (on a name, a fix that makes
  // room) than the place's own. Empty when all is well.
  std::vector<std::string> Problems() const;

 private:
  std::vector<PlaceTable> tables_;
  std::vector<SharedSegment> shared_;
  std::vector<PlaceTable> words_;
};

}  // namespace platform
