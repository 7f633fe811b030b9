// How a listing is replaced, in-process on real files: its owner, group and mode are
// kept, a symbolic link to it stays a link, a listing with another name becomes a file
// of its own (the other name keeps the old content), a file system without hard links
// gets copied backups, and where the owner cannot be given the listing is rewritten in
// place, with the same bytes as a replacement by rename gives.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "clearer/clearer_run.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/faults/nothing_lost.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::FaultyHostFiles;
using testsupport::FileOp;

using testsupport::TwoAreas;

int RunProgram(Program program, const testsupport::TempDir& dir, platform::HostFiles& host) {
  testsupport::TestPlatform test(dir, 25, {}, host);
  return test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                                : platform::ProgramBody(clearer::ClearerMain),
                  BoardArguments());
}

int RunProgram(Program program, const testsupport::TempDir& dir) {
  return RunProgram(program, dir, platform::PosixHostFiles());
}

// The tree a plain run of `program` leaves on a fresh copy of `board`.
Tree CleanRun(Program program, const Board& board) {
  testsupport::TempDir dir;
  WriteBoard(dir.Path(), board);
  EXPECT_EQ(RunProgram(program, dir), 0);
  return ReadTree(dir.Path());
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

TEST(Replacement, KeepsTheOwnerGroupAndModeOfTheListing) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  for (Program program : kBoth) {
    testsupport::TempDir dir;
    WriteBoard(dir.Path(), TwoAreas());
    const std::string listing = dir.Join("PCB/DIR1");
    ASSERT_EQ(::chown(listing.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(listing.c_str(), 0640), 0);
    const ino_t before = StatOf(listing).st_ino;
    ASSERT_EQ(RunProgram(program, dir), 0);
    const struct stat after = StatOf(listing);
    EXPECT_NE(after.st_ino, before) << "replaced by a new file";
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_gid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

TEST(Replacement, ASymbolicLinkToAListingStaysALink) {
  for (Program program : kBoth) {
    const Board board = TwoAreas();
    const Tree clean = CleanRun(program, board);
    testsupport::TempDir dir;
    WriteBoard(dir.Path(), board);
    // The listing lives in another folder; the board names it through a link.
    dir.MakeDirectory("LISTS");
    ASSERT_EQ(::rename(dir.Join("PCB/DIR1").c_str(), dir.Join("LISTS/DIR1").c_str()), 0);
    ASSERT_EQ(::symlink("../LISTS/DIR1", dir.Join("PCB/DIR1").c_str()), 0);
    ASSERT_EQ(RunProgram(program, dir), 0);
    const Tree after = ReadTree(dir.Path());
    ASSERT_EQ(after.at("PCB/DIR1").kind, TreeEntry::Kind::Link);
    EXPECT_EQ(after.at("PCB/DIR1").bytes, "../LISTS/DIR1");
    EXPECT_EQ(after.at("LISTS/DIR1").bytes, clean.at("PCB/DIR1").bytes);
    ExpectNoNewFiles(after);
  }
}

// A main listing named through a symbolic link to nothing (a board whose main listing
// lives elsewhere and was never made) stays a link: the file is made where it points,
// relative to the link's folder, as a create through the link would make it; where that
// folder is missing, the create's error. A killed run's new file beside the target goes.
TEST(Replacement, AMainListingThatIsALinkToNothingStaysALink) {
  const Board board = TwoAreas();
  const Tree clean = CleanRun(Program::Rebuilder, board);
  for (const bool folderThere : {true, false}) {
    SCOPED_TRACE(folderThere ? "the link's folder exists" : "the link's folder is missing");
    testsupport::TempDir dir;
    Board named = board;
    named.mainListPath = "C:\\PCB\\MAIN\\DIR";
    WriteBoard(dir.Path(), named);
    dir.MakeDirectory("PCB/MAIN");
    ASSERT_EQ(::symlink("../../ELSEWHERE/MAINLIST", dir.Join("PCB/MAIN/DIR").c_str()), 0);
    if (folderThere) {
      dir.MakeDirectory("ELSEWHERE");
      dir.WriteFile("ELSEWHERE/.MAINLIST.4242-9.lstnew", "half a new main listing");
    }
    testsupport::TestPlatform test(dir, 25, {});
    const int exitCode =
        test.Run(platform::ProgramBody(rebuilder::RebuilderBody), BoardArguments());
    const Tree after = ReadTree(dir.Path());
    ASSERT_EQ(after.at("PCB/MAIN/DIR").kind, TreeEntry::Kind::Link);
    EXPECT_EQ(after.at("PCB/MAIN/DIR").bytes, "../../ELSEWHERE/MAINLIST");
    if (folderThere) {
      EXPECT_EQ(exitCode, 0) << test.output.text;
      EXPECT_EQ(after.at("ELSEWHERE/MAINLIST").bytes, clean.at("PCB/DIR").bytes);
    } else {
      // A create through a link into a missing folder finds no file there.
      EXPECT_EQ(exitCode, 2);
      EXPECT_EQ(test.output.text, "Runtime error 002 at 0014:0010.\r\n");
      EXPECT_EQ(after.count("ELSEWHERE"), 0u);
      EXPECT_NE(test.platform.diagnostics.Captured().find(
                    "PCB/MAIN/DIR, a symbolic link to ../../ELSEWHERE/MAINLIST, which leads to "
                    "no file)"),
                std::string::npos)
          << test.platform.diagnostics.Captured();
    }
    // The listings were rebuilt before, as always.
    EXPECT_EQ(after.at("PCB/DIR1"), clean.at("PCB/DIR1"));
    ExpectNoNewFiles(after);
  }
}

TEST(Replacement, AListingWithAnotherNameBecomesAFileOfItsOwn) {
  for (Program program : kBoth) {
    const Board board = TwoAreas();
    const Tree clean = CleanRun(program, board);
    testsupport::TempDir dir;
    WriteBoard(dir.Path(), board);
    ASSERT_EQ(::link(dir.Join("PCB/DIR1").c_str(), dir.Join("SNAPSHOT").c_str()), 0);
    ASSERT_EQ(RunProgram(program, dir), 0);
    const Tree after = ReadTree(dir.Path());
    EXPECT_EQ(after.at("PCB/DIR1").bytes, clean.at("PCB/DIR1").bytes);
    EXPECT_EQ(after.at("SNAPSHOT").bytes, *board.areas[0].content);
  }
}

TEST(Replacement, AFileSystemWithoutHardLinksGetsCopiedBackups) {
  for (Program program : kBoth) {
    const Board board = TwoAreas();
    const Tree clean = CleanRun(program, board);
    testsupport::TempDir dir;
    const Layout layout = WriteBoard(dir.Path(), board);
    FaultyHostFiles host;
    host.FailEvery(FileOp::Link, EPERM);
    ASSERT_EQ(RunProgram(program, dir, host), 0);
    const Tree after = ReadTree(dir.Path());
    for (const std::string& listing : layout.listings)
      EXPECT_EQ(after.at(listing), clean.at(listing)) << listing;
    if (program == Program::Clearer) {
      // The copies hold the originals, in files of their own.
      EXPECT_EQ(after.at("PCB/DIR1.old").bytes, *board.areas[0].content);
      EXPECT_EQ(StatOf(dir.Join("PCB/DIR1.old")).st_nlink, 1u);
    }
    // Each backup was written as a new file beside its name.
    int copies = 0;
    for (const auto& call : host.log)
      if (call.op == FileOp::Create && call.path.find(".old.") != std::string::npos) ++copies;
    EXPECT_EQ(copies, 3);
    ExpectNoNewFiles(after);
  }
}

TEST(Replacement, WhereTheOwnerCannotBeGivenTheListingIsRewrittenInPlace) {
  for (Program program : kBoth) {
    const Board board = TwoAreas();
    const Tree clean = CleanRun(program, board);
    testsupport::TempDir dir;
    const Layout layout = WriteBoard(dir.Path(), board);
    const ino_t before = StatOf(dir.Join("PCB/DIR1")).st_ino;
    FaultyHostFiles host;
    host.FailEvery(FileOp::SetOwnership, EPERM);
    ASSERT_EQ(RunProgram(program, dir, host), 0);
    const Tree after = ReadTree(dir.Path());
    for (const std::string& listing : layout.listings)
      EXPECT_EQ(after.at(listing), clean.at(listing)) << listing;
    EXPECT_EQ(after.count(layout.mainListing), clean.count(layout.mainListing));
    EXPECT_EQ(StatOf(dir.Join("PCB/DIR1")).st_ino, before) << "rewritten in place";
    if (program == Program::Clearer) {
      // The backup is a copy: the rewrite did not write through it.
      EXPECT_EQ(after.at("PCB/DIR1.old").bytes, *board.areas[0].content);
    }
    ExpectNoNewFiles(after);
  }
}

TEST(Replacement, ARunFinishesARewriteInPlaceThatAKilledRunLeftHalfDone) {
  for (Program program : kBoth) {
    const Board board = TwoAreas();
    const Tree clean = CleanRun(program, board);
    testsupport::TempDir dir;
    WriteBoard(dir.Path(), board);
    // As a run killed while it copied the new content into DIR1 leaves it: the complete
    // new content under the ready name, the listing half written.
    const std::string complete = clean.at("PCB/DIR1").bytes;
    dir.WriteFile("PCB/.DIR1.lstready", complete);
    dir.WriteFile("PCB/DIR1", complete.substr(0, complete.size() / 2));
    // The half-done rewrite had its backup made first.
    dir.WriteFile("PCB/DIR1.old", *board.areas[0].content);
    FaultyHostFiles host;
    host.FailEvery(FileOp::SetOwnership, EPERM);
    ASSERT_EQ(RunProgram(program, dir, host), 0);
    const Tree after = ReadTree(dir.Path());
    EXPECT_EQ(after.at("PCB/DIR1").bytes, complete);
    ExpectNoNewFiles(after);
  }
}

// The clean-up before the walk finishes a half-done rewrite in place beside every
// listing the directory list names, also behind where the walk stops, so that it does
// not wait half written for a later run to bring stale content over newer work.
TEST(Replacement, AHalfDoneRewriteBehindTheWalksEndIsFinishedToo) {
  struct Case {
    const char* what;
    const char* stopName;  // the second area's name; it has no listing, so the walk ends
  };
  const Case cases[] = {{"a missing listing", "DIR2"}, {"a blank name", ""}};
  for (const Case& c : cases) {
    for (Program program : kBoth) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", " + c.what);
      Board board = TwoAreas();
      board.areas.push_back({"DIR3", "Third", "A third banner\r\n" + Entries(4, 300)});
      const Tree clean = CleanRun(program, board);
      const std::string complete = clean.at("PCB/DIR3").bytes;
      board.areas[1] = {c.stopName, "Stop", std::nullopt};
      testsupport::TempDir dir;
      const Layout layout = WriteBoard(dir.Path(), board);
      // A killed run's rewrite of DIR3: its backup made, its complete content beside it,
      // the listing a third written.
      dir.WriteFile("PCB/.DIR3.lstready", complete);
      dir.WriteFile("PCB/DIR3", complete.substr(0, complete.size() / 3));
      dir.WriteFile("PCB/DIR3.old", *board.areas[2].content);
      ASSERT_EQ(RunProgram(program, dir), 0);
      const Tree after = ReadTree(dir.Path());
      EXPECT_EQ(after.at("PCB/DIR1").bytes, clean.at("PCB/DIR1").bytes) << "the walk did DIR1";
      EXPECT_EQ(after.at("PCB/DIR3").bytes, complete);
      // The walk did not reach it: its backup holds the original still.
      EXPECT_EQ(after.at("PCB/DIR3.old").bytes, *board.areas[2].content);
      EXPECT_EQ(after.at("PCB/UPLOADS").bytes, layout.files.at("PCB/UPLOADS"));
      ExpectNoNewFiles(after);
    }
  }
}

TEST(Replacement, BothProgramsCleanUpWhatAKilledRunLeftBesideTheMainListing) {
  for (Program program : kBoth) {
    testsupport::TempDir dir;
    const Layout layout = WriteBoard(dir.Path(), TwoAreas());
    // A TALVEN killed while it wrote the main listing anew, and one killed while it
    // rewrote the main listing in place.
    dir.WriteFile("PCB/.DIR.4242-9.lstnew", "half a new main listing");
    dir.WriteFile("PCB/.DIR.lstready", "the complete main listing\r\n");
    dir.WriteFile("PCB/DIR", "the complete");
    ASSERT_EQ(RunProgram(program, dir), 0);
    const Tree after = ReadTree(dir.Path());
    if (program == Program::Clearer) {
      EXPECT_EQ(after.at(layout.mainListing).bytes, "the complete main listing\r\n");
    }
    ExpectNoNewFiles(after);
  }
}

// A rewrite in place that fails on a full disk has a place of its own: this run's rewrite
// (the listing may be half written) is not an interrupted run's that the clean-up
// finishes. Either way the complete new content stays beside the listing, standard
// error says so, and the next run finishes the rewrite.
TEST(Replacement, AFailedRewriteInPlaceIsToldByItsPlaceAndFinishedByTheNextRun) {
  struct Case {
    const char* what;
    bool leftByAKilledRun;  // false: this run rewrites DIR1 in place
    const char* report;
    const char* doing;
  };
  const Case cases[] = {
      {"this run's rewrite", false, "Runtime error 101 at 000C:00A0.\r\n",
       "rewriting a listing in place with its complete new content"},
      {"a killed run's rewrite", true, "Runtime error 101 at 000C:0070.\r\n",
       "finishing the rewrite of a listing that an interrupted run left half done"},
  };
  for (const Case& c : cases) {
    for (Program program : kBoth) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", " + c.what);
      const Board board = TwoAreas();
      const Tree clean = CleanRun(program, board);
      const std::string complete = clean.at("PCB/DIR1").bytes;
      testsupport::TempDir dir;
      WriteBoard(dir.Path(), board);
      if (c.leftByAKilledRun) {
        dir.WriteFile("PCB/.DIR1.lstready", complete);
        dir.WriteFile("PCB/DIR1", complete.substr(0, complete.size() / 3));
        dir.WriteFile("PCB/DIR1.old", *board.areas[0].content);
      }
      FaultyHostFiles host;
      if (!c.leftByAKilledRun) host.FailEvery(FileOp::SetOwnership, EPERM);
      // The disk fills as the content is copied into the listing itself.
      host.fault = [](const testsupport::FileCall& call) {
        return call.op == FileOp::Write && call.path.ends_with("/PCB/DIR1") ? ENOSPC : 0;
      };
      testsupport::TestPlatform test(dir, 25, {}, host);
      EXPECT_EQ(
          test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                                 : platform::ProgramBody(clearer::ClearerMain),
                   BoardArguments()),
          101);
      EXPECT_EQ(test.output.text, c.report);
      const std::string& errors = test.platform.diagnostics.Captured();
      EXPECT_NE(errors.find(c.doing), std::string::npos) << errors;
      EXPECT_NE(errors.find("kept beside it (.<listing>.lstready)"), std::string::npos) << errors;
      const Tree failed = ReadTree(dir.Path());
      ASSERT_EQ(failed.count("PCB/.DIR1.lstready"), 1u);
      EXPECT_EQ(failed.at("PCB/.DIR1.lstready").bytes, complete);
      EXPECT_EQ(failed.at("PCB/DIR1.old").bytes, *board.areas[0].content);

      ASSERT_EQ(RunProgram(program, dir), 0);
      const Tree after = ReadTree(dir.Path());
      EXPECT_EQ(after.at("PCB/DIR1").bytes, complete);
      EXPECT_EQ(after.at("PCB/DIR2").bytes, clean.at("PCB/DIR2").bytes);
      ExpectNoNewFiles(after);
    }
  }
}

// Where a rename would lose the owner, each listing is rewritten in place instead.
struct ReplacementMode {
  const char* name;
  bool inPlace;
};
constexpr ReplacementMode kModes[] = {{"by rename", false}, {"in place", true}};

// The lines of `text` before its first file entry.
std::size_t LinesBeforeTheEntries(const std::string& text) {
  const std::string head = text.substr(0, text.size() - FromFirstEntry(text).size());
  std::size_t lines = 0;
  for (std::size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2))
    ++lines;
  return lines;
}

// A listing the directory list names twice is done twice: the second pass backs up and
// reads what the first one wrote, even while the first one's new file waits in a batch.
TEST(Replacement, AListingNamedTwiceIsDoneTwice) {
  const std::string original = "An old banner\r\n" + Entries(3, 100);
  for (const ReplacementMode& mode : kModes) {
    for (Program program : kBoth) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", " + mode.name);
      Board board = TwoAreas(original);
      board.areas.insert(board.areas.begin() + 1, {"DIR1", "Again", std::nullopt});
      testsupport::TempDir dir;
      WriteBoard(dir.Path(), board);
      FaultyHostFiles host;
      if (mode.inPlace) host.FailEvery(FileOp::SetOwnership, EPERM);
      testsupport::TestPlatform test(dir, 25, {}, host);
      test.platform.diagnostics.verbose = true;
      ASSERT_EQ(
          test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                                 : platform::ProgramBody(clearer::ClearerMain),
                   BoardArguments()),
          0)
          << test.output.text;
      const Tree after = ReadTree(dir.Path());
      const std::string& errors = test.platform.diagnostics.Captured();
      const std::string done = after.at("PCB/DIR1").bytes;
      // Both passes counted the same three entries; the second dropped the lines before
      // the entries that the first one wrote, not those of the original.
      const std::string firstPass = "area 1, C:\\PCB\\DIR1: 3 entries, 300 bytes, 1 line dropped";
      const std::string secondPass = "area 2, C:\\PCB\\DIR1: 3 entries, 300 bytes, " +
                                     std::to_string(LinesBeforeTheEntries(done)) + " line";
      EXPECT_NE(errors.find(firstPass), std::string::npos) << errors;
      EXPECT_NE(errors.find(secondPass), std::string::npos) << errors;
      if (program == Program::Clearer) {
        EXPECT_EQ(done, FromFirstEntry(original));
        // The backup of the second pass is the first pass's result.
        EXPECT_EQ(after.at("PCB/DIR1.old").bytes, FromFirstEntry(original));
        // The totals count the listing once per pass.
        EXPECT_NE(errors.find("summary: 4 listings cleared, 9 entries, 1050 bytes"),
                  std::string::npos)
            << errors;
      } else {
        EXPECT_TRUE(done.ends_with(FromFirstEntry(original))) << done;
        EXPECT_GT(LinesBeforeTheEntries(done), 1u);
        EXPECT_EQ(after.count("PCB/DIR1.old"), 0u) << "the entries were found, so it goes";
        // The grand totals count the listing once per pass.
        EXPECT_NE(errors.find("summary: 4 areas rebuilt, 9 entries, 1050 bytes"), std::string::npos)
            << errors;
      }
      ExpectNoNewFiles(after);
    }
  }
}

// A listing named through a link into another folder has its linked backup in the link's
// folder: that folder is brought to disk before the listing is renamed, since a file
// system may make the rename durable before a link made in another folder.
TEST(Replacement, ABackupInAnotherFolderIsOnDiskBeforeItsListingIsRenamed) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    testsupport::TempDir dir;
    WriteBoard(dir.Path(), TwoAreas());
    dir.MakeDirectory("LISTS");
    ASSERT_EQ(::rename(dir.Join("PCB/DIR1").c_str(), dir.Join("LISTS/DIR1").c_str()), 0);
    ASSERT_EQ(::symlink("../LISTS/DIR1", dir.Join("PCB/DIR1").c_str()), 0);
    FaultyHostFiles host;
    ASSERT_EQ(RunProgram(program, dir, host), 0);
    const auto first = [&](FileOp op, std::string_view suffix, std::size_t from) {
      for (std::size_t n = from; n < host.log.size(); ++n)
        if (host.log[n].op == op && host.log[n].path.ends_with(suffix)) return n;
      return host.log.size();
    };
    // The link takes the backup's name straight, since it is free.
    const std::size_t backedUp = first(FileOp::Link, "/PCB/DIR1.old", 0);
    const std::size_t synced = first(FileOp::SyncDirectory, "/PCB", backedUp);
    const std::size_t renamed = first(FileOp::Rename, "/LISTS/DIR1", backedUp);
    ASSERT_LT(renamed, host.log.size()) << "the listing was renamed";
    EXPECT_LT(synced, renamed) << "the backup's folder was brought to disk first";
  }
}

}  // namespace
}  // namespace faulttest
