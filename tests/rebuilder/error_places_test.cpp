// Every run-time error place of the two programs: defined once with its words, in the
// segment of its own module unless the segment is declared shared, raised only from a
// table the diagnostics know, and told in README.md's table and in the DIAGNOSTICS of
// the manual page of each program that can raise it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "boarddata/board_places.h"
#include "clearer/clearer_places.h"
#include "platform/replace/platform_places.h"
#include "rebuilder/rebuilder_places.h"

namespace {

namespace fs = std::filesystem;

using Place = std::pair<unsigned, unsigned>;  // segment, offset
using Places = std::set<Place>;

std::string TextOf(const Place& place) {
  return platform::PlaceText(
      {static_cast<std::uint16_t>(place.first), static_cast<std::uint16_t>(place.second)});
}

std::string ReadSource(const std::string& relative) {
  std::ifstream in(fs::path(SOURCE_TREE) / relative, std::ios::binary);
  EXPECT_TRUE(in) << relative;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The places a program's run knows the words of: the platform's, the board layer's and
// its own, as its run registers them.
platform::ErrorPlaceRegistry RegistryOf(const std::string& program) {
  platform::ErrorPlaceRegistry registry;
  platform::AddPlatformPlaces(registry);
  boarddata::AddBoardPlaces(registry);
  if (program == "talven") rebuilder::AddRebuilderPlaces(registry);
  if (program == "sorvik") clearer::AddClearerPlaces(registry);
  return registry;
}

Places PlacesOf(const platform::ErrorPlaceRegistry& registry) {
  Places places;
  for (const platform::PlaceTable& table : registry.Tables())
    for (const platform::ErrorPlaceInfo& info : table.places)
      places.insert({info.place.segment, info.place.offset});
  return places;
}

// The places each program can raise: those of its registry, but for the shared layers'
// places that it never reaches.
Places RaisedBy(const std::string& program) {
  Places places = PlacesOf(RegistryOf(program));
  // SORVIK keeps every backup: its batches erase none.
  if (program == "sorvik") places.erase({0x000B, 0x0050});
  return places;
}

// The places a cell or a tag names: "0009:0010, 0009:0020", "000C:0060 to 000C:0090"
// (every 10h from the one to the other), in README's or the manual's markup.
Places NamedIn(const std::string& text) {
  static const std::regex kToken("([0-9A-F]{4}):([0-9A-F]{4})|\\bto\\b");
  Places places;
  bool range = false;
  Place last{0, 0};
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kToken);
       it != std::sregex_iterator(); ++it) {
    if (!(*it)[1].matched) {
      range = true;
      continue;
    }
    const Place place{std::stoul((*it)[1].str(), nullptr, 16),
                      std::stoul((*it)[2].str(), nullptr, 16)};
    if (range && place.first == last.first)
      for (unsigned offset = last.second; offset < place.second; offset += 0x10)
        places.insert({place.first, offset});
    places.insert(place);
    range = false;
    last = place;
  }
  return places;
}

// README.md's table of run-time errors: the places of each row by the program it names
// ("both", "TALVEN", "SORVIK").
std::map<std::string, Places> ReadmeTable() {
  std::istringstream readme(ReadSource("README.md"));
  std::map<std::string, Places> rows;
  bool inSection = false;
  static const std::regex kRow("^\\| ([^|]*) \\| (both|TALVEN|SORVIK) \\|.*");
  for (std::string line; std::getline(readme, line);) {
    if (line.starts_with("## ")) inSection = line == "## Run-time errors";
    std::smatch row;
    if (inSection && std::regex_match(line, row, kRow)) {
      const Places named = NamedIn(row[1].str());
      EXPECT_FALSE(named.empty()) << line;
      rows[row[2].str()].insert(named.begin(), named.end());
    }
  }
  return rows;
}

// The places the DIAGNOSTICS of a manual page tells: the tags of its .TP paragraphs.
Places ManualPlaces(const std::string& page) {
  std::istringstream manual(ReadSource(page));
  Places places;
  bool inSection = false, tag = false;
  for (std::string line; std::getline(manual, line);) {
    if (line.starts_with(".SH ")) inSection = line == ".SH DIAGNOSTICS";
    if (!inSection) continue;
    if (tag) {
      const Places named = NamedIn(line);
      places.insert(named.begin(), named.end());
    }
    tag = line == ".TP";
  }
  return places;
}

std::string Listed(const Places& places) {
  std::string text;
  for (const Place& place : places) text += " " + TextOf(place);
  return text;
}

Places Without(const Places& places, const Places& removed) {
  Places rest;
  for (const Place& place : places)
    if (removed.count(place) == 0) rest.insert(place);
  return rest;
}

TEST(ErrorPlaces, EachIsDefinedOnceWithItsWordsInItsModulesSegment) {
  for (const char* program : {"talven", "sorvik"}) {
    const platform::ErrorPlaceRegistry registry = RegistryOf(program);
    EXPECT_EQ(registry.Problems(), std::vector<std::string>()) << program;
  }
  // Both programs' own places together: no number is used twice across them.
  platform::ErrorPlaceRegistry both = RegistryOf("talven");
  clearer::AddClearerPlaces(both);
  EXPECT_EQ(both.Problems(), std::vector<std::string>());
}

// A place defined in the programs' sources but in no table would be reported without
// its words; so would one made up where it is raised.
TEST(ErrorPlaces, EveryPlaceInTheSourcesIsInATable) {
  Places all = PlacesOf(RegistryOf("talven"));
  const Places clearerPlaces = PlacesOf(RegistryOf("sorvik"));
  all.insert(clearerPlaces.begin(), clearerPlaces.end());
  static const std::regex kDefinition(
      "ErrorPlace(?:Info)?(?:\\s+k\\w+)?\\s*\\{\\s*(?:\\.place\\s*=\\s*)?\\{?\\s*"
      "0x([0-9A-Fa-f]+)\\s*,\\s*0x([0-9A-Fa-f]+)");
  int found = 0;
  for (const char* folder : {"platform", "boarddata", "rebuilder", "clearer"}) {
    for (const fs::directory_entry& entry :
         fs::recursive_directory_iterator(fs::path(SOURCE_TREE) / folder)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".cpp" && extension != ".h") continue;
      const fs::path source = fs::relative(entry.path(), SOURCE_TREE);
      const std::string text = ReadSource(source);
      for (auto it = std::sregex_iterator(text.begin(), text.end(), kDefinition);
           it != std::sregex_iterator(); ++it) {
        ++found;
        const Place place{std::stoul((*it)[1].str(), nullptr, 16),
                          std::stoul((*it)[2].str(), nullptr, 16)};
        EXPECT_EQ(all.count(place), 1u)
            << TextOf(place) << " in " << source.string() << " is in no table of places";
      }
    }
  }
  // The pattern still finds the definitions as they are written.
  EXPECT_GE(found, static_cast<int>(all.size()));
}

TEST(ErrorPlaces, EachIsToldInTheReadmeAndInTheManualOfEachProgramThatRaisesIt) {
  const std::map<std::string, Places> readme = ReadmeTable();
  const Places talven = RaisedBy("talven"), sorvik = RaisedBy("sorvik");
  const struct {
    std::string program;
    std::string column;
    std::string page;
    const Places& raised;
  } kPrograms[] = {{"talven", "TALVEN", "man/talven.1", talven},
                   {"sorvik", "SORVIK", "man/sorvik.1", sorvik}};
  for (const auto& p : kPrograms) {
    Places rows = readme.count("both") ? readme.at("both") : Places();
    if (readme.count(p.column)) rows.insert(readme.at(p.column).begin(), readme.at(p.column).end());
    EXPECT_EQ(Listed(Without(p.raised, rows)), "")
        << p.program << "'s places missing in README.md's table";
    const Places manual = ManualPlaces(p.page);
    EXPECT_EQ(Listed(Without(p.raised, manual)), "") << "places missing in " << p.page;
    EXPECT_EQ(Listed(Without(manual, p.raised)), "")
        << p.page << " tells places " << p.program << " does not raise";
    if (readme.count(p.column)) {
      EXPECT_EQ(Listed(Without(readme.at(p.column), p.raised)), "")
          << "README.md's rows for " << p.column << " name places it does not raise";
    }
  }
  Places either = talven;
  either.insert(sorvik.begin(), sorvik.end());
  ASSERT_TRUE(readme.count("both"));
  EXPECT_EQ(Listed(Without(readme.at("both"), either)), "")
      << "README.md's table names places no program raises";
}

}  // namespace
