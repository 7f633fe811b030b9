/*
 * Holds the tables that modules hand in, looks up the words for a place by linear search, and
 * cross-checks the tables on request. Adding only skips repeats, so a mistake in a table shows up
 * when Problems is called and not before. The registry copies the spans and string views but not
 * what they point to, so the arrays and names behind them must outlive it.
 */
#include "platform/dosfs/error_place.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace platform {

namespace {

bool SamePlace(ErrorPlace a, ErrorPlace b) {
  return a.segment == b.segment && a.offset == b.offset;
}

// Null counts as empty, so a table entry may leave a text out without being dereferenced here.
bool Empty(const char* text) {
  return text == nullptr || *text == '\0';
}

std::string SegmentText(std::uint16_t segment) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(segment));
  return text;
}

}  // namespace

// Both halves are padded to four digits: segment 0x12 with offset 0x30 gives "0012:0030".
std::string PlaceText(ErrorPlace place) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", static_cast<unsigned>(place.segment),
                static_cast<unsigned>(place.offset));
  return text;
}

void ErrorPlaceRegistry::Add(PlaceTable table) {
  // A repeat is known by module name and array address, not by contents. Two different arrays
  // under one module name are both kept.
  for (const PlaceTable& known : tables_)
    if (known.module == table.module && known.places.data() == table.places.data()) return;
  tables_.push_back(table);
}

// The reason is not compared, so the first one given stays.
void ErrorPlaceRegistry::Add(SharedSegment shared) {
  for (const SharedSegment& known : shared_)
    if (known.segment == shared.segment && known.module == shared.module &&
        known.otherModule == shared.otherModule)
      return;
  shared_.push_back(shared);
}

void ErrorPlaceRegistry::AddWords(PlaceTable words) {
  for (const PlaceTable& known : words_)
    if (known.module == words.module && known.places.data() == words.places.data()) return;
  words_.push_back(words);
}

// The matching entry is returned whole, flags included, and the earliest added table wins. The
// fallback has a null fix, which callers must allow for.
ErrorPlaceInfo ErrorPlaceRegistry::Describe(ErrorPlace place) const {
  for (const PlaceTable& table : words_)
    for (const ErrorPlaceInfo& info : table.places)
      if (SamePlace(info.place, place)) return info;
  for (const PlaceTable& table : tables_)
    for (const ErrorPlaceInfo& info : table.places)
      if (SamePlace(info.place, place)) return info;
  return {place, "working", nullptr};
}

std::vector<std::string> ErrorPlaceRegistry::Problems() const {
  std::vector<std::string> problems;
  // The modules that number places in each segment, and where each place is defined.
  std::map<std::uint16_t, std::set<std::string_view>> modulesOf;
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::string_view> definedIn;
  for (const PlaceTable& table : tables_) {
    for (const ErrorPlaceInfo& info : table.places) {
      const std::string where = PlaceText(info.place) + " (" + std::string(table.module) + ")";
      // A failed emplace leaves the first definition in the map, so each later duplicate is
      // reported against that first one.
      const auto [known, added] =
          definedIn.emplace(std::pair(info.place.segment, info.place.offset), table.module);
      if (!added)
        problems.push_back(where + " is defined twice: also in " + std::string(known->second));
      if (Empty(info.doing)) problems.push_back(where + " does not say what was being done");
      if (Empty(info.fix)) problems.push_back(where + " has no likely fix");
      // The documentation counts ranges of places in steps of 10h.
      if (info.place.offset == 0 || info.place.offset % 0x10 != 0)
        problems.push_back(where + " has an offset that is no multiple of 10h");
      modulesOf[info.place.segment].insert(table.module);
    }
  }
  for (const PlaceTable& table : words_) {
    for (const ErrorPlaceInfo& info : table.places) {
      const std::string where =
          "the words " + std::string(table.module) + " gives to " + PlaceText(info.place);
      const ErrorPlaceInfo* own = nullptr;
      for (const PlaceTable& defined : tables_)
        for (const ErrorPlaceInfo& candidate : defined.places)
          if (SamePlace(candidate.place, info.place)) own = &candidate;
      if (own == nullptr) {
        problems.push_back(where + " are for a place no module raises");
        // The checks below dereference the place's own entry, so they cannot run without one.
        continue;
      }
      if (Empty(info.doing)) problems.push_back(where + " do not say what was being done");
      if (Empty(info.fix)) problems.push_back(where + " have no likely fix");
      // Describe returns the higher layer's entry in place of the own one, so differing flags
      // would change how the failure is classed, not just its wording.
      if (info.onName != own->onName || info.fixMakesRoom != own->fixMakesRoom)
        problems.push_back(where + " are for another kind of failure than the place's own");
    }
  }
  for (const auto& entry : modulesOf) {
    // Named, not bound: a lambda may not take a structured binding before C++20's
    // last revision, which not every compiler here has.
    const std::uint16_t segment = entry.first;
    const auto& modules = entry.second;
    if (modules.size() < 2) continue;
    // A declaration covers exactly two modules, named in either order, and needs a reason. With
    // three modules in one segment, no set of pairwise declarations is enough.
    const bool declared = std::any_of(shared_.begin(), shared_.end(), [&](const SharedSegment& s) {
      return s.segment == segment && modules.size() == 2 && modules.count(s.module) == 1 &&
             modules.count(s.otherModule) == 1 && !s.reason.empty();
    });
    if (declared) continue;
    std::string names;
    for (std::string_view module : modules)
      names += (names.empty() ? "" : ", ") + std::string(module);
    problems.push_back("segment " + SegmentText(segment) + " is numbered by " + names +
                       " and not declared shared by them with a reason");
  }
  return problems;
}

}  // namespace platform
