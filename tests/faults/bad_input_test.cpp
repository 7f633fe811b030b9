// Broken and hostile input files under both programs: each has a clear outcome, the
// report tells the truth, and nothing of any listing is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <type_traits>

#include "clearer/clearer_run.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/faults/nothing_lost.h"
#include "tests/support/board_fixture.h"
#include "tests/support/memory_dir.h"
#include "tests/support/screen_text.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

struct Result {
  int exitCode = -1;
  std::string output;
  Tree before;
  Tree after;
  Layout layout;
  std::string firstRow;  // the screen's first row at the end
  std::string errors;    // standard error
};

Tree TreeOf(const testsupport::TempDir& dir) {
  return ReadTree(dir.Path());
}
Tree TreeOf(testsupport::MemoryDir& dir) {
  return ReadTree(dir.files, dir.Path());
}

// Lays `board` in a fresh folder, lets `prepare` spoil it, and runs `program` on it. The
// folder is in memory unless `prepare` takes a real one: for links, permission bits and
// files outside the drive's folder.
template <typename Prepare>
Result RunOn(Program program, const Board& board, Prepare prepare,
             std::vector<std::string> arguments = BoardArguments()) {
  using Dir = std::conditional_t<std::is_invocable_v<Prepare, testsupport::MemoryDir&>,
                                 testsupport::MemoryDir, testsupport::TempDir>;
  Dir dir;
  Result result;
  result.layout = WriteBoard(dir, board);
  prepare(dir);
  result.before = TreeOf(dir);
  testsupport::TestPlatform test(dir);
  result.exitCode =
      test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                             : platform::ProgramBody(clearer::ClearerMain),
               arguments);
  result.output = test.output.text;
  result.errors = test.platform.diagnostics.Captured();
  result.after = TreeOf(dir);
  result.firstRow = testsupport::RowText(test.screen, 1);
  return result;
}
Result RunOn(Program program, const Board& board) {
  return RunOn(program, board, [](testsupport::MemoryDir&) {});
}

std::string Lost(Program program, const Result& result) {
  return NothingLost(program, result.layout, result.before, result.after,
                     HeadersOf(result.layout, result.before, result.after));
}

const std::string& Bytes(const Result& result, const std::string& path) {
  static const std::string kMissing = "<missing>";
  auto found = result.after.find(path);
  return found == result.after.end() ? kMissing : found->second.bytes;
}

// What a completed run leaves in a listing of `original`: TALVEN a header block before
// the carried lines (the header alone, with the backup kept, when none is a file entry;
// the backup kept too when bytes follow a 1Ah, since they are not carried), SORVIK the
// carried lines alone.
void ExpectProcessed(Program program, const Result& result, const std::string& listing,
                     const std::string& original) {
  const std::string carried = FromFirstEntry(original);
  const std::string& now = Bytes(result, listing);
  if (program == Program::Clearer) {
    EXPECT_EQ(now, carried) << listing;
    EXPECT_EQ(Bytes(result, listing + ".old"), original) << listing;
    return;
  }
  EXPECT_TRUE(now.ends_with(carried)) << listing;
  EXPECT_EQ(now.find("@X0D"), 0u) << listing;  // the header block comes first
  EXPECT_NE(now.find("TALVEN v1.10"), std::string::npos) << listing;
  const std::size_t mark = original.find('\x1A');
  const bool bytesAfterMark = mark != std::string::npos && mark + 1 < original.size();
  if (carried.empty() || bytesAfterMark) {
    EXPECT_EQ(Bytes(result, listing + ".old"), original) << listing;
  } else {
    EXPECT_EQ(result.after.count(listing + ".old"), 0u) << listing;
  }
}

// The walk ended silently at `listing`: it and everything behind it stay as they were.
void ExpectStoppedAt(const Result& result, std::size_t area) {
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");
  for (std::size_t k = area; k < result.layout.listings.size(); ++k) {
    const std::string& listing = result.layout.listings[k];
    EXPECT_EQ(result.after.at(listing), result.before.at(listing)) << listing;
    if (result.before.count(listing + ".old") == 0) {
      EXPECT_EQ(result.after.count(listing + ".old"), 0u) << listing;
    }
  }
}

// Nothing but the run's report: no listing touched, no file made.
void ExpectUntouched(const Result& result, int number) {
  EXPECT_EQ(result.exitCode, number);
  EXPECT_TRUE(IsReport(result.output, number)) << result.output;
  EXPECT_EQ(TreeChanges(result.before, result.after), "");
}

Board OneArea(std::string content) {
  Board board = FaultBoard();
  board.areas.push_back({"DIR1", "Spoilt", std::move(content)});
  board.areas.push_back({"DIR2", "Sound", "banner\r\n" + Entries(2, 300)});
  board.upload.content = Entries(1, 50, "UP");
  return board;
}

TEST(BadInput, BinaryGarbageAsAListingIsCarriedFromItsFirstEntryOn) {
  std::mt19937 random(7);
  for (int sample = 0; sample < 8; ++sample) {
    std::string garbage(20000 + sample * 9000, '\0');
    for (char& byte : garbage) byte = static_cast<char>(random());
    for (Program program : kBoth) {
      const Result result = RunOn(program, OneArea(garbage));
      EXPECT_EQ(result.exitCode, 0) << NameOf(program) << result.output;
      EXPECT_EQ(Lost(program, result), "") << NameOf(program);
      ExpectProcessed(program, result, "PCB/DIR1", garbage);
      ExpectProcessed(program, result, "PCB/DIR2", result.before.at("PCB/DIR2").bytes);
    }
  }
}

TEST(BadInput, AListingOfOneTenMegabyteLineIsCarriedWhole) {
  // A file entry whose description never ends, and a line that is no entry at all.
  const std::string entry = Entries(1, 4242, "HUGE");
  const std::string withEntry = entry.substr(0, entry.size() - 2) + std::string(10 << 20, 'd');
  const std::string withoutEntry(10 << 20, 'n');
  for (Program program : kBoth) {
    for (const std::string* listing : {&withEntry, &withoutEntry}) {
      const Result result = RunOn(program, OneArea(*listing));
      EXPECT_EQ(result.exitCode, 0) << NameOf(program) << result.output;
      EXPECT_EQ(Lost(program, result), "") << NameOf(program);
      ExpectProcessed(program, result, "PCB/DIR1", *listing);
    }
  }
}

TEST(BadInput, ACtrlZAtEveryPositionEndsTheListingThere) {
  const std::string listing = "Banner\r\n" + Entries(3, 123) + "  more text\r\n";
  for (std::size_t at = 0; at <= listing.size(); ++at) {
    std::string spoilt = listing;
    spoilt.insert(at, 1, '\x1A');
    for (Program program : kBoth) {
      const Result result = RunOn(program, OneArea(spoilt));
      ASSERT_EQ(result.exitCode, 0) << NameOf(program) << " at " << at;
      EXPECT_EQ(Lost(program, result), "") << NameOf(program) << " at " << at;
      // Nothing behind the 1Ah is carried; the rest is as for the text before it.
      ExpectProcessed(program, result, "PCB/DIR1", spoilt);
      EXPECT_EQ(FromFirstEntry(spoilt), FromFirstEntry(listing.substr(0, at)));
      EXPECT_EQ(Bytes(result, "PCB/DIR1").find('\x1A'), std::string::npos);
    }
  }
}

TEST(BadInput, ADirectoryListOfSixHundredRecordsFillsTheTableAndNoMore) {
  Board board = FaultBoard();
  for (int n = 1; n <= 600; ++n)
    board.areas.push_back(
        {"D" + std::to_string(n), "Area " + std::to_string(n), "b\r\n" + Entries(1, n)});
  board.upload.content = Entries(1, 5, "UP");
  for (Program program : kBoth) {
    const Result result = RunOn(program, board);
    EXPECT_EQ(result.exitCode, 0) << NameOf(program) << result.output;
    EXPECT_EQ(Lost(program, result), "") << NameOf(program);
    // Records 1 to 499 and the upload entry as entry 500; records 500 to 600 are not
    // read, so their listings stay as they are.
    for (int n = 1; n <= 600; ++n) {
      const std::string listing = "PCB/D" + std::to_string(n);
      if (n <= 499) {
        ExpectProcessed(program, result, listing, result.before.at(listing).bytes);
      } else {
        EXPECT_EQ(result.after.at(listing), result.before.at(listing)) << listing;
        EXPECT_EQ(result.after.count(listing + ".old"), 0u) << listing;
      }
    }
    ExpectProcessed(program, result, "PCB/UPLOADS", *board.upload.content);
    if (program == Program::Rebuilder) {
      const std::string& main = Bytes(result, "PCB/DIR");
      EXPECT_NE(main.find("500@X0C - @X0AMain Conference Uploads"), std::string::npos);
      EXPECT_EQ(main.find("Area 500"), std::string::npos);
    }
  }
}

TEST(BadInput, CrBytesAndAShortLastRecordInTheDirectoryList) {
  Board board = OneArea("banner\r\n" + Entries(2, 10));
  for (Program program : kBoth) {
    const Result result = RunOn(program, board, [](testsupport::MemoryDir& dir) {
      // A CR inside a description, and a last record cut after its name.
      std::string list = testsupport::DirRecord("C:\\PCB\\DIR1", "Line\rbreak");
      list += testsupport::DirRecord("C:\\PCB\\DIR2", "Short").substr(0, 40);
      dir.WriteFile("PCB/DIRLIST", list);
    });
    EXPECT_EQ(result.exitCode, 0) << NameOf(program) << result.output;
    EXPECT_EQ(Lost(program, result), "") << NameOf(program);
    // The CR is a byte of the description; the short record still names DIR2, and the
    // upload entry follows it.
    for (const std::string& listing : result.layout.listings)
      ExpectProcessed(program, result, listing, result.before.at(listing).bytes);
    if (program == Program::Rebuilder) {
      EXPECT_NE(Bytes(result, "PCB/DIR1").find("Line\rbreak"), std::string::npos);
      EXPECT_NE(Bytes(result, "PCB/DIR").find("@X0E   2@X0C - @X0A\r\n"), std::string::npos);
    }
  }
}

TEST(BadInput, ARecordsFileThatEndsBeforeTheConferenceStopsBeforeAnyListing) {
  for (Program program : kBoth) {
    const Result result = RunOn(program, OneArea("banner\r\n" + Entries(2, 10)),
                                [](testsupport::MemoryDir&) {}, {"C:\\PCB", "3", "0"});
    ExpectUntouched(result, 100);
  }
}

TEST(BadInput, AnEmptyPcboardDatNamesNoRecordsFile) {
  for (Program program : kBoth) {
    const Result result =
        RunOn(program, OneArea("banner\r\n" + Entries(2, 10)),
              [](testsupport::MemoryDir& dir) { dir.WriteFile("PCB/PCBOARD.DAT", ""); });
    ExpectUntouched(result, 2);
  }
}

TEST(BadInput, PathsOfThreeHundredCharacters) {
  const std::string tail(300, 'P');
  for (Program program : kBoth) {
    // Parameter 1: PCBoard.dat is looked for under a name cut at 79 characters.
    const Result directory = RunOn(program, OneArea(Entries(1, 1)), [](testsupport::MemoryDir&) {},
                                   {"C:\\" + tail, "0", "0"});
    ExpectUntouched(directory, 2);
    EXPECT_EQ(directory.firstRow, ("C:\\" + tail + "PCBoard.dat file not found!").substr(0, 80));

    // The directory list's path: a name cut at 79 characters names no file there.
    const Result list = RunOn(program, OneArea(Entries(1, 1)), [&](testsupport::MemoryDir& dir) {
      dir.WriteFile("PCB/CNAMES",
                    testsupport::ConferenceRecord("Main", "C:\\PCB\\UPLOADS", "C:\\PCB\\DIR",
                                                  "C:\\PCB\\" + tail));
    });
    ExpectUntouched(list, 2);
  }
  // The main listing's path: the listing is written under the name cut at 79 characters.
  Board board = OneArea("banner\r\n" + Entries(2, 10));
  board.mainListPath = "C:\\PCB\\" + tail;
  Result result = RunOn(Program::Rebuilder, board);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string cut = "PCB/" + tail.substr(0, 79 - 7);
  ASSERT_EQ(result.after.count(cut), 1u) << TreeChanges(result.before, result.after);
  EXPECT_NE(Bytes(result, cut).find("@X0E   1@X0C - @X0ASpoilt"), std::string::npos);
  result.layout.mainListing = cut;
  EXPECT_EQ(Lost(Program::Rebuilder, result), "");
}

// Listings that are not plain readable files end the walk silently at their entry.
struct Unfit {
  const char* what;
  void (*spoil)(const testsupport::TempDir& dir);
};

constexpr Unfit kUnfit[] = {
    {"a directory",
     [](const testsupport::TempDir& dir) {
       ::unlink(dir.Join("PCB/DIR1").c_str());
       dir.MakeDirectory("PCB/DIR1");
     }},
    {"a symbolic link to itself",
     [](const testsupport::TempDir& dir) {
       ::unlink(dir.Join("PCB/DIR1").c_str());
       ASSERT_EQ(::symlink("DIR1", dir.Join("PCB/DIR1").c_str()), 0);
     }},
    {"without read permission",
     [](const testsupport::TempDir& dir) { ::chmod(dir.Join("PCB/DIR1").c_str(), 0); }},
    {"with a directory under its .old name",
     [](const testsupport::TempDir& dir) { dir.MakeDirectory("PCB/DIR1.old"); }},
};

TEST(BadInput, ListingsThatAreNoPlainFilesEndTheWalkSilently) {
  for (const Unfit& unfit : kUnfit) {
    for (Program program : kBoth) {
      Board board = OneArea("banner\r\n" + Entries(2, 10));
      // A sound area first, so the walk has something done before it stops.
      board.areas.insert(board.areas.begin(), {"DIR0", "First", "banner\r\n" + Entries(2, 7)});
      const Result result = RunOn(program, board, unfit.spoil);
      SCOPED_TRACE(std::string(NameOf(program)) + ", a listing " + unfit.what);
      EXPECT_EQ(Lost(program, result), "");
      ExpectProcessed(program, result, "PCB/DIR0", result.before.at("PCB/DIR0").bytes);
      ExpectStoppedAt(result, 1);
      EXPECT_EQ(TreeChanges(result.before, result.after).find("DIR1"), std::string::npos);
    }
  }
}

// A backup name that already names the listing, or anything else through a link, is
// replaced by the backup and never written through: the listing is processed as usual.
constexpr Unfit kOddBackupNames[] = {
    {"a symbolic link to the listing",
     [](const testsupport::TempDir& dir) {
       ASSERT_EQ(::symlink("DIR1", dir.Join("PCB/DIR1.old").c_str()), 0);
     }},
    {"a symbolic link to the listing in other letter case",
     [](const testsupport::TempDir& dir) {
       ASSERT_EQ(::symlink("DIR1", dir.Join("PCB/dir1.OLD").c_str()), 0);
     }},
    {"a hard link to the listing",
     [](const testsupport::TempDir& dir) {
       ASSERT_EQ(::link(dir.Join("PCB/DIR1").c_str(), dir.Join("PCB/DIR1.old").c_str()), 0);
     }},
    {"a dangling symbolic link",
     [](const testsupport::TempDir& dir) {
       ASSERT_EQ(::symlink("../OUTSIDE", dir.Join("PCB/DIR1.old").c_str()), 0);
     }},
    // Only its own name is replaced: the other listing is no clash and is done as usual.
    {"a symbolic link to another listing",
     [](const testsupport::TempDir& dir) {
       ASSERT_EQ(::symlink("DIR2", dir.Join("PCB/DIR1.old").c_str()), 0);
     }},
    {"a symbolic link to a file that is no listing",
     [](const testsupport::TempDir& dir) {
       ASSERT_EQ(::symlink("NOTES.TXT", dir.Join("PCB/DIR1.old").c_str()), 0);
     }},
};

TEST(BadInput, ABackupNameThatIsALinkIsReplacedNeverWrittenThrough) {
  for (const Unfit& odd : kOddBackupNames) {
    for (Program program : kBoth) {
      Board board = OneArea("banner\r\n" + Entries(2, 10));
      board.extraFiles = {{"PCB/NOTES.TXT", "not a listing\r\n"}};
      Result result = RunOn(program, board, odd.spoil);
      SCOPED_TRACE(std::string(NameOf(program)) + ", a backup name that is " + odd.what);
      // A backup name in other letter case keeps its spelling, as DOS names do.
      if (auto other = result.after.find("PCB/dir1.OLD"); other != result.after.end()) {
        EXPECT_EQ(other->second.kind, TreeEntry::Kind::File);
        result.after["PCB/DIR1.old"] = other->second;
        result.after.erase(other);
      }
      EXPECT_EQ(result.exitCode, 0) << result.output;
      EXPECT_EQ(result.errors.find(" is also "), std::string::npos) << result.errors;
      ExpectProcessed(program, result, "PCB/DIR1", result.before.at("PCB/DIR1").bytes);
      ExpectProcessed(program, result, "PCB/DIR2", result.before.at("PCB/DIR2").bytes);
      EXPECT_EQ(result.after.at("PCB/NOTES.TXT"), result.before.at("PCB/NOTES.TXT"));
      EXPECT_EQ(result.after.count("OUTSIDE"), 0u);
      // The backup name is no link any more.
      if (auto found = result.after.find("PCB/DIR1.old"); found != result.after.end()) {
        EXPECT_EQ(found->second.kind, TreeEntry::Kind::File);
      }
    }
  }
}

}  // namespace
}  // namespace faulttest

namespace faulttest {
namespace {

// Two names of one run that name one file: the run ends before anything is touched, with
// error 5 and one line on standard error that names both.
struct Clash {
  const char* what;
  std::vector<Area> areas;
  const char* mainListPath;  // nullptr: the board's own
  void (*spoil)(const testsupport::TempDir& dir);
  bool talven;  // a clash for TALVEN
  bool sorvik;  // a clash for SORVIK (which writes no main listing)
  const char* first;
  const char* second;
  const char* hint = nullptr;  // nullptr: the hint of the check's own place
};

constexpr const char* kBoardFileHint =
    "give the main listing (line 30 of the conference record) a name of its own, none of the "
    "files the run reads";

void MakeAreaHeaderText(const testsupport::TempDir& dir) {
  dir.WriteFile("AreaHdr.txt", "@X0CArea text\r\n");
}

const std::string kListing = "banner\r\n" + Entries(2, 40);

const Clash kClashes[] = {
    {"a backup name that is the next listing",
     {{"DIR1", "One", kListing}, {"DIR1.OLD", "Two", kListing + "two\r\n"}},
     nullptr,
     nullptr,
     true,
     true,
     "the backup C:\\PCB\\DIR1.old of listing 1 (C:\\PCB\\DIR1)",
     "listing 2 (C:\\PCB\\DIR1.OLD)"},
    {"a backup name that is an earlier listing",
     {{"dir1.old", "One", kListing}, {"DIR1", "Two", kListing + "two\r\n"}},
     nullptr,
     nullptr,
     true,
     true,
     "the backup C:\\PCB\\DIR1.old of listing 2 (C:\\PCB\\DIR1)",
     "listing 1 (C:\\PCB\\dir1.old)"},
    {"a backup name that is a listing behind the walk's end",
     {{"DIR1", "One", kListing},
      {"GONE", "Missing", std::nullopt},
      {"DIR1.OLD", "Three", kListing}},
     nullptr,
     nullptr,
     true,
     true,
     "the backup C:\\PCB\\DIR1.old of listing 1 (C:\\PCB\\DIR1)",
     "listing 3 (C:\\PCB\\DIR1.OLD)"},
    {"a backup name that is a hard link to another listing",
     {{"DIR1", "One", kListing}, {"DIR2", "Two", kListing}},
     nullptr,
     [](const testsupport::TempDir& dir) {
       ASSERT_EQ(::link(dir.Join("PCB/DIR2").c_str(), dir.Join("PCB/DIR1.old").c_str()), 0);
     },
     true,
     true,
     "the backup C:\\PCB\\DIR1.old of listing 1 (C:\\PCB\\DIR1)",
     "listing 2 (C:\\PCB\\DIR2)"},
    {"the main listing that is a listing",
     {{"DIR1", "One", kListing}, {"DIR2", "Two", kListing}},
     "c:\\pcb\\dir2",
     nullptr,
     true,
     false,
     "the main listing c:\\pcb\\dir2",
     "listing 2 (C:\\PCB\\DIR2)"},
    {"the main listing that is a backup yet to be made",
     {{"DIR1", "One", kListing}, {"DIR2", "Two", kListing}},
     "C:\\PCB\\DIR2.OLD",
     nullptr,
     true,
     false,
     "the main listing C:\\PCB\\DIR2.OLD",
     "the backup C:\\PCB\\DIR2.old of listing 2 (C:\\PCB\\DIR2)"},
    // The board's own files that the run reads: the main listing written over one would
    // lose it, so TALVEN refuses them too (SORVIK writes no main listing).
    {"the main listing that is the directory list",
     {{"DIR1", "One", kListing}},
     "C:\\PCB\\dirlist",
     nullptr,
     true,
     false,
     "the main listing C:\\PCB\\dirlist",
     "the directory list (C:\\PCB\\DIRLIST)",
     kBoardFileHint},
    {"the main listing that is the conference records file",
     {{"DIR1", "One", kListing}},
     "C:\\PCB\\CNAMES",
     nullptr,
     true,
     false,
     "the main listing C:\\PCB\\CNAMES",
     "the conference records file (C:\\PCB\\CNAMES)",
     kBoardFileHint},
    {"the main listing that is PCBoard.dat",
     {{"DIR1", "One", kListing}},
     "C:\\PCB\\PCBOARD.DAT",
     nullptr,
     true,
     false,
     "the main listing C:\\PCB\\PCBOARD.DAT",
     "PCBoard.dat (C:\\PCB\\PCBoard.dat)",
     kBoardFileHint},
    {"the main listing that is the area header text",
     {{"DIR1", "One", kListing}},
     "C:\\AREAHDR.TXT",
     MakeAreaHeaderText,
     true,
     false,
     "the main listing C:\\AREAHDR.TXT",
     "the area header text (AreaHdr.txt)",
     kBoardFileHint},
    {"the main listing that is a link to the main header text",
     {{"DIR1", "One", kListing}},
     "C:\\PCB\\TOP",
     [](const testsupport::TempDir& dir) {
       dir.WriteFile("MainHdr.txt", "@X0BMain text\r\n");
       ASSERT_EQ(::symlink("../MainHdr.txt", dir.Join("PCB/TOP").c_str()), 0);
     },
     true,
     false,
     "the main listing C:\\PCB\\TOP",
     "the main header text (MainHdr.txt)",
     kBoardFileHint},
    // A header text that is not there is no file the run reads: the main listing may take
    // its name.
    {"the main listing named as a missing header text",
     {{"DIR1", "One", kListing}},
     "C:\\AreaHdr.txt",
     nullptr,
     false,
     false,
     "",
     ""},
    // A listing named twice is done twice, as it always was.
    {"a listing named twice",
     {{"DIR1", "One", kListing}, {"DIR1", "Again", kListing}},
     nullptr,
     nullptr,
     false,
     false,
     "",
     ""},
};

TEST(BadInput, TwoNamesOfOneFileEndTheRunBeforeAnythingIsTouched) {
  for (const Clash& clash : kClashes) {
    for (Program program : kBoth) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", " + clash.what);
      Board board = FaultBoard();
      board.areas = clash.areas;
      board.upload.content = "up\r\n" + Entries(1, 50, "UP");
      if (clash.mainListPath != nullptr) board.mainListPath = clash.mainListPath;
      const Result result = RunOn(program, board, [&clash](const testsupport::TempDir& dir) {
        if (clash.spoil != nullptr) clash.spoil(dir);
      });
      if (program == Program::Rebuilder ? clash.talven : clash.sorvik) {
        EXPECT_EQ(Lost(program, result), "");
        ExpectUntouched(result, 5);
        // The line that names both, then the run-time error's explanation and its hint.
        EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 3) << result.errors;
        EXPECT_TRUE(
            result.errors.starts_with(std::string(clash.first) + " is also " + clash.second))
            << result.errors;
        EXPECT_NE(result.errors.find("checking that no two names of the run name one file"),
                  std::string::npos)
            << result.errors;
        if (clash.hint != nullptr) {
          EXPECT_NE(result.errors.find(std::string("hint: ") + clash.hint + "\n"),
                    std::string::npos)
              << result.errors;
        }
      } else {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        // Standard error may note the missing header texts, but no clash.
        EXPECT_EQ(result.errors.find(" is also "), std::string::npos) << result.errors;
        EXPECT_NE(Bytes(result, "PCB/DIR1"), result.before.at("PCB/DIR1").bytes);
        ExpectProcessed(program, result, "PCB/UPLOADS", result.before.at("PCB/UPLOADS").bytes);
      }
    }
  }
}

// Two names of the run on disk that differ only in letter case in one directory: DOS
// would take them for one file, so the run ends before anything is touched, with one
// line that names both.
struct Twins {
  const char* what;
  std::vector<Area> areas;
  void (*spoil)(const testsupport::TempDir& dir);
  bool sorvik;       // a clash for SORVIK too (it writes no main listing)
  const char* line;  // how the line starts; "" for no clash
};

const Twins kTwins[] = {
    {"two listings",
     {{"DIR1", "One", kListing}, {"dir1", "Two", kListing + "two\r\n"}},
     nullptr,
     true,
     "listing 1 (C:\\PCB\\DIR1) and listing 2 (C:\\PCB\\dir1) are DIR1 and dir1 in "},
    {"a listing and where a link of another leads",
     {{"DIR1", "One", kListing}, {"LINK", "Two", std::nullopt}},
     [](const testsupport::TempDir& dir) {
       dir.WriteFile("PCB/dir1", kListing);
       ASSERT_EQ(::symlink("dir1", dir.Join("PCB/LINK").c_str()), 0);
     },
     true,
     "listing 1 (C:\\PCB\\DIR1) and listing 2 (C:\\PCB\\LINK) are DIR1 and dir1 in "},
    {"a backup and another listing",
     {{"DIR1", "One", kListing}, {"dir1.old", "Two", kListing}},
     [](const testsupport::TempDir& dir) { dir.WriteFile("PCB/DIR1.old", kListing); },
     true,
     "listing 2 (C:\\PCB\\dir1.old) and the backup C:\\PCB\\DIR1.old of listing 1 "
     "(C:\\PCB\\DIR1) are dir1.old and DIR1.old in "},
    {"the main listing and a listing",
     {{"DIR1", "One", kListing}, {"dir", "Two", kListing}},
     [](const testsupport::TempDir& dir) { dir.WriteFile("PCB/DIR", "the main listing\r\n"); },
     false,
     "listing 2 (C:\\PCB\\dir) and the main listing C:\\PCB\\DIR are dir and DIR in "},
    // Not twins: one name in two spellings names one file, done twice; and a name not
    // on disk yet is made in the spelling of the file that matches it.
    {"a listing named twice in two spellings",
     {{"DIR1", "One", kListing}, {"dir1", "Again", std::nullopt}},
     nullptr,
     false,
     ""},
};

TEST(BadInput, NamesThatDifferOnlyInLetterCaseEndTheRunBeforeAnythingIsTouched) {
  for (const Twins& twins : kTwins) {
    for (Program program : kBoth) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", " + twins.what);
      Board board = FaultBoard();
      board.areas = twins.areas;
      board.upload.content = "up\r\n" + Entries(1, 50, "UP");
      const Result result = RunOn(program, board, [&twins](const testsupport::TempDir& dir) {
        if (twins.spoil != nullptr) twins.spoil(dir);
      });
      if (*twins.line != '\0' && (program == Program::Rebuilder || twins.sorvik)) {
        ExpectUntouched(result, 5);
        EXPECT_EQ(result.output, "Runtime error 005 at 000D:0010.\r\n");
        EXPECT_TRUE(result.errors.starts_with(twins.line)) << result.errors;
        EXPECT_NE(result.errors.find(", names that differ only in letter case"), std::string::npos)
            << result.errors;
      } else {
        EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
        EXPECT_EQ(result.errors.find("letter case"), std::string::npos) << result.errors;
        EXPECT_NE(Bytes(result, "PCB/DIR1"), result.before.at("PCB/DIR1").bytes);
      }
    }
  }
}

// A name on drive C: never reaches above the drive's folder: the walk ends at it.
TEST(BadInput, AListingNamedAboveTheDrivesRootEndsTheWalk) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    Board board = FaultBoard();
    board.areas.push_back({"DIR1", "One", kListing});
    board.areas.push_back({"C:\\..\\outside\\DIR2", "Outside", std::nullopt});
    board.upload.content = kListing;
    const testsupport::TempDir outside;
    const std::string outsideName = outside.Join("DIR2");
    testsupport::WriteWholeFile(outsideName, kListing);
    // The drive's folder is a fresh one beside `outside`: C:\..\outside would be it.
    const std::string parent = outside.Path().substr(0, outside.Path().rfind('/'));
    const std::string outsideFolder = outside.Path().substr(parent.size() + 1);
    board.areas[1].name = "C:\\..\\" + outsideFolder + "\\DIR2";
    const Result result = RunOn(program, board, [](const testsupport::TempDir&) {});
    ExpectProcessed(program, result, "PCB/DIR1", kListing);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.after.at("PCB/UPLOADS"), result.before.at("PCB/UPLOADS"));
    EXPECT_EQ(result.after.count("PCB/UPLOADS.old"), 0u);
    EXPECT_EQ(testsupport::ReadWholeFile(outsideName), kListing);
    EXPECT_FALSE(std::filesystem::exists(outsideName + ".old"));
    // Standard error says why, in words.
    EXPECT_NE(result.errors.find("the walk stopped early at area 2, " + board.areas[1].name +
                                 ": its .. climbs above the root of drive C: ("),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("); a name on a drive cannot leave the drive"), std::string::npos)
        << result.errors;
  }
}

}  // namespace
}  // namespace faulttest
