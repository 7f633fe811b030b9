// The registry of run-time error places: what it answers for a place, and the faults it
// finds in the tables the modules hand it.
#include "platform/dosfs/error_place.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::ErrorPlaceInfo;
using platform::ErrorPlaceRegistry;
using platform::PlaceTable;
using platform::SharedSegment;

constexpr ErrorPlaceInfo kRead{{0x0042, 0x0010}, "reading a file", "check the disk"};
constexpr ErrorPlaceInfo kOpen{
    .place = {0x0042, 0x0020}, .doing = "opening a file", .fix = "check its name", .onName = true};
constexpr ErrorPlaceInfo kFirstTable[] = {kRead, kOpen};
constexpr ErrorPlaceInfo kLock{{0x0043, 0x0010}, "locking", "check the file system"};
constexpr ErrorPlaceInfo kSecondTable[] = {kLock};

TEST(ErrorPlaceRegistry, DescribesARegisteredPlaceAndAnUnknownOneAsWorking) {
  ErrorPlaceRegistry registry;
  registry.Add(PlaceTable{"test/first", kFirstTable});
  registry.Add(PlaceTable{"test/second", kSecondTable});
  const ErrorPlaceInfo open = registry.Describe({0x0042, 0x0020});
  EXPECT_STREQ(open.doing, "opening a file");
  EXPECT_STREQ(open.fix, "check its name");
  EXPECT_TRUE(open.onName);
  EXPECT_STREQ(registry.Describe({0x0043, 0x0010}).doing, "locking");
  // The same offset in another segment is another place.
  const ErrorPlaceInfo unknown = registry.Describe({0x0043, 0x0020});
  EXPECT_STREQ(unknown.doing, "working");
  EXPECT_EQ(unknown.fix, nullptr);
  EXPECT_FALSE(unknown.onName);
  EXPECT_EQ(unknown.place.segment, 0x0043);
  EXPECT_EQ(unknown.place.offset, 0x0020);
  EXPECT_EQ(platform::PlaceText({0x000C, 0x00B0}), "000C:00B0");
}

// A layer started twice in one run hands its tables again: they count once.
TEST(ErrorPlaceRegistry, TakesATableAddedAgainOnce) {
  ErrorPlaceRegistry registry;
  registry.Add(PlaceTable{"test/first", kFirstTable});
  registry.Add(PlaceTable{"test/first", kFirstTable});
  EXPECT_EQ(registry.Tables().size(), 1u);
  EXPECT_TRUE(registry.Problems().empty());
}

TEST(ErrorPlaceRegistry, FindsEachFaultOfTheTables) {
  static constexpr ErrorPlaceInfo kTwiceAndWordless[] = {
      {{0x0042, 0x0010}, "reading it again", "check the disk"},
      {{0x0044, 0x0010}, "", "a fix"},
      {{0x0044, 0x0020}, "closing", nullptr},
      {{0x0044, 0x0025}, "seeking", "a fix"},
  };
  ErrorPlaceRegistry registry;
  registry.Add(PlaceTable{"test/first", kFirstTable});
  registry.Add(PlaceTable{"test/other", kTwiceAndWordless});
  EXPECT_EQ(registry.Problems(),
            (std::vector<std::string>{
                "0042:0010 (test/other) is defined twice: also in test/first",
                "0044:0010 (test/other) does not say what was being done",
                "0044:0020 (test/other) has no likely fix",
                "0044:0025 (test/other) has an offset that is no multiple of 10h",
                "segment 0042 is numbered by test/first, test/other and not declared shared by "
                "them with a reason",
            }));
}

// Two modules may number places in one segment only where the segment is declared
// shared by exactly those two, with a reason.
TEST(ErrorPlaceRegistry, ASegmentOfTwoModulesMustBeDeclaredSharedByThem) {
  static constexpr ErrorPlaceInfo kLockInFirst[] = {
      {{0x0042, 0x0030}, "locking", "check the file system"}};
  static constexpr ErrorPlaceInfo kThird[] = {{{0x0042, 0x0040}, "erasing", "a fix"}};
  const struct {
    const char* name;
    std::vector<SharedSegment> shared;
    bool third;
    bool accepted;
  } kCases[] = {
      {"undeclared", {}, false, false},
      {"declared", {{0x0042, "test/first", "test/lock", "numbered so long ago"}}, false, true},
      {"declared either way round", {{0x0042, "test/lock", "test/first", "old"}}, false, true},
      {"declared without a reason", {{0x0042, "test/first", "test/lock", ""}}, false, false},
      {"declared for another segment", {{0x0043, "test/first", "test/lock", "old"}}, false, false},
      {"declared for other modules", {{0x0042, "test/first", "test/third", "old"}}, false, false},
      {"a third module joins", {{0x0042, "test/first", "test/lock", "old"}}, true, false},
  };
  for (const auto& c : kCases) {
    ErrorPlaceRegistry registry;
    registry.Add(PlaceTable{"test/first", kFirstTable});
    registry.Add(PlaceTable{"test/lock", kLockInFirst});
    if (c.third) registry.Add(PlaceTable{"test/third", kThird});
    for (const SharedSegment& shared : c.shared) registry.Add(shared);
    const std::vector<std::string> problems = registry.Problems();
    EXPECT_EQ(problems.empty(), c.accepted) << c.name << ": " << ::testing::PrintToString(problems);
  }
}

}  // namespace

namespace {

// A higher layer's words for a lower layer's places stand for the places' own; the
// registry finds words that name no place or another kind of failure.
TEST(ErrorPlaceRegistry, AHigherLayersWordsStandForThePlacesOwn) {
  static constexpr ErrorPlaceInfo kWords[] = {
      {{0x0042, 0x0010}, "reading a listing", "check the disk that holds the board"},
  };
  ErrorPlaceRegistry registry;
  registry.Add(PlaceTable{"test/first", kFirstTable});
  registry.AddWords(PlaceTable{"test/board", kWords});
  registry.AddWords(PlaceTable{"test/board", kWords});
  EXPECT_STREQ(registry.Describe({0x0042, 0x0010}).doing, "reading a listing");
  EXPECT_STREQ(registry.Describe({0x0042, 0x0010}).fix, "check the disk that holds the board");
  // A place the words leave alone keeps its own.
  EXPECT_STREQ(registry.Describe({0x0042, 0x0020}).doing, "opening a file");
  EXPECT_EQ(registry.Problems(), std::vector<std::string>());

  static constexpr ErrorPlaceInfo kFaultyWords[] = {
      {{0x0042, 0x0030}, "writing a listing", "make room"},
      {{0x0042, 0x0020}, "opening a listing", "check its name"},  // not on a name, as it is
      {.place = {0x0042, 0x0010}, .doing = "", .fix = nullptr},
  };
  registry.AddWords(PlaceTable{"test/faulty", kFaultyWords});
  EXPECT_EQ(registry.Problems(),
            (std::vector<std::string>{
                "the words test/faulty gives to 0042:0030 are for a place no module raises",
                "the words test/faulty gives to 0042:0020 are for another kind of failure than "
                "the place's own",
                "the words test/faulty gives to 0042:0010 do not say what was being done",
                "the words test/faulty gives to 0042:0010 have no likely fix",
            }));
}

}  // namespace
