// The programs' own names beside the listings (new files, ready files): what another
// user put at one is left alone and never read, a ready file is applied only over an
// incomplete rewrite, a name that differs from a listing's only in letter case is never
// taken for its own, and the copies the programs make are as open as the listing, no more.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>

#include "clearer/clearer_run.h"
#include "platform/host/testing/memory_host_files.h"
#include "platform/process/program.h"
#include "platform/replace/replacement_file.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/faults/nothing_lost.h"
#include "tests/support/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"
#include "tests/support/system_user.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::FaultyHostFiles;
using testsupport::FileOp;
using testsupport::PowerFailure;
using testsupport::TempDir;

platform::ProgramBody BodyOf(Program program) {
  return program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                       : platform::ProgramBody(clearer::ClearerMain);
}

Board ThreeAreas() {
  Board board = FaultBoard();
  board.areas.push_back({"DIR1", "First", "An old banner\r\n" + Entries(3, 100)});
  board.areas.push_back({"DIR2", "Second", "Another banner\r\n" + Entries(2, 200)});
  board.areas.push_back({"DIR3", "Third", "A third banner\r\n" + Entries(4, 300, "THIRD")});
  board.upload.content = "Uploads\r\n" + Entries(1, 50, "UP");
  return board;
}

// A run of the built program; standard error collected.
struct BuiltRun {
  int status = -1;
  std::string output;
  std::string errors;
};

BuiltRun RunBuilt(Program program, const TempDir& dir, int uid = -1, int gid = -1) {
  testsupport::ChildOptions options;
  options.program = program == Program::Rebuilder ? TALVEN_PROGRAM : SORVIK_PROGRAM;
  options.arguments = BoardArguments();
  options.workingDirectory = dir.Path();
  options.environment = testsupport::DriveEnvironment(dir.Path());
  options.errorPath =
      dir.Path() + "/../" + std::filesystem::path(dir.Path()).filename().string() + ".stderr";
  options.runAsUid = uid;
  options.runAsGid = gid;
  const testsupport::ChildRun run = testsupport::RunChild(options, std::chrono::seconds(30));
  BuiltRun result{run.end.Status(), run.output, testsupport::ReadWholeFile(options.errorPath)};
  std::filesystem::remove(options.errorPath);
  return result;
}

// The listings as a clean run of `program` leaves them.
Tree CleanRun(Program program, const Board& board) {
  TempDir dir;
  WriteBoard(dir.Path(), board);
  testsupport::TestPlatform test(dir);
  EXPECT_EQ(test.Run(BodyOf(program), BoardArguments()), 0);
  return ReadTree(dir.Path());
}

// What is planted at one of the programs' own names beside DIR3.
struct Plant {
  const char* what;
  const char* name;  // under PCB/
  bool needsUser;    // made with the second user
  // Makes it; `secret` is the path of another user's file outside the board.
  std::function<void(const TempDir& dir, const std::string& secret, uid_t user)> make;
};

const Plant kPlants[] = {
    {"a symbolic link to another user's secret", ".DIR3.lstready", true,
     [](const TempDir& dir, const std::string& secret, uid_t) {
       ASSERT_EQ(::symlink(secret.c_str(), dir.Join("PCB/.DIR3.lstready").c_str()), 0);
     }},
    {"a FIFO", ".DIR3.lstready", false,
     [](const TempDir& dir, const std::string&, uid_t) {
       ASSERT_EQ(::mkfifo(dir.Join("PCB/.DIR3.lstready").c_str(), 0666), 0);
     }},
    {"a directory", ".DIR3.lstready", false,
     [](const TempDir& dir, const std::string&, uid_t) {
       dir.MakeDirectory("PCB/.DIR3.lstready");
     }},
    {"another user's file", ".DIR3.lstready", true,
     [](const TempDir& dir, const std::string&, uid_t user) {
       dir.WriteFile("PCB/.DIR3.lstready", "Planted\r\n" + Entries(1, 1, "EVIL"));
       ASSERT_EQ(::chown(dir.Join("PCB/.DIR3.lstready").c_str(), user, user), 0);
     }},
    {"a file with two names", ".DIR3.lstready", false,
     [](const TempDir& dir, const std::string&, uid_t) {
       dir.WriteFile("OTHER", "Someone else's\r\n" + Entries(1, 1, "EVIL"));
       ASSERT_EQ(::link(dir.Join("OTHER").c_str(), dir.Join("PCB/.DIR3.lstready").c_str()), 0);
     }},
    {"a directory at a new file's name", ".DIR3.4242-1.lstnew", false,
     [](const TempDir& dir, const std::string&, uid_t) {
       dir.MakeDirectory("PCB/.DIR3.4242-1.lstnew");
     }},
    {"a FIFO at a backup's new file's name", ".DIR3.old.4242-1.lstnew", false,
     [](const TempDir& dir, const std::string&, uid_t) {
       ASSERT_EQ(::mkfifo(dir.Join("PCB/.DIR3.old.4242-1.lstnew").c_str(), 0666), 0);
     }},
};

TEST(OwnNames, WhatAnotherUserPutsAtAnOwnNameIsLeftAloneAndPassedOver) {
  const std::optional<std::string> noUser = testsupport::SystemUser::SkipReason();
  std::optional<testsupport::SystemUser> user;
  if (!noUser) user.emplace();
  const Board board = ThreeAreas();
  for (Program program : kBoth) {
    const Tree clean = CleanRun(program, board);
    for (const Plant& plant : kPlants) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", " + plant.what);
      if (plant.needsUser && (!user || !user->Made())) {
        std::cout << "skipped " << plant.what << ": " << noUser.value_or("no user made") << "\n";
        continue;
      }
      TempDir outside;
      const std::string secretText = "root:SECRET-HASH:19000:0:99999:7:::\r\n";
      outside.WriteFile("shadow", secretText);
      const std::string secret = outside.Join("shadow");
      if (plant.needsUser) {
        ASSERT_EQ(::chown(secret.c_str(), user->Uid(), user->Gid()), 0);
        ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
      }
      TempDir dir;
      WriteBoard(dir.Path(), board);
      plant.make(dir, secret, plant.needsUser ? user->Uid() : 0);
      const std::string planted = "PCB/" + std::string(plant.name);
      const TreeEntry before = ReadTree(dir.Path()).at(planted);

      for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const BuiltRun result = RunBuilt(program, dir);
        EXPECT_EQ(result.status, 0) << result.output << result.errors;
        const Tree after = ReadTree(dir.Path());
        EXPECT_EQ(after.at("PCB/DIR3").bytes, clean.at("PCB/DIR3").bytes);
        if (program == Program::Clearer && run == 1) {
          EXPECT_EQ(after.at("PCB/DIR3.old").bytes, *board.areas[2].content);
        }
        ASSERT_EQ(after.count(planted), 1u);
        EXPECT_EQ(after.at(planted), before) << "the planted name is as it was";
        for (const auto& [path, entry] : after)
          if (entry.kind == TreeEntry::Kind::File) {
            EXPECT_EQ(entry.bytes.find("SECRET-HASH"), std::string::npos) << path;
            if (path != planted && path != "OTHER") {
              EXPECT_EQ(entry.bytes.find("EVIL"), std::string::npos) << path;
            }
          }
        // One line names it and says it was left alone.
        const std::string line = dir.Join(planted) + " is ";
        const std::size_t at = result.errors.find(line);
        ASSERT_NE(at, std::string::npos) << result.errors;
        const std::string said = result.errors.substr(at, result.errors.find('\n', at) - at);
        EXPECT_TRUE(said.ends_with("; left alone")) << said;
      }
    }
  }
}

// A rewrite in place needs its ready name: something left alone there stops the run
// before the listing is touched, and the listings before it stay done.
TEST(OwnNames, ARewriteInPlaceWhoseReadyNameIsTakenStopsBeforeTheListingIsTouched) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    const Board board = ThreeAreas();
    const Tree clean = CleanRun(program, board);
    TempDir dir;
    WriteBoard(dir.Path(), board);
    ASSERT_EQ(::mkfifo(dir.Join("PCB/.DIR2.lstready").c_str(), 0666), 0);
    const Tree before = ReadTree(dir.Path());
    FaultyHostFiles host;
    host.FailEvery(FileOp::SetOwnership, EPERM);
    testsupport::TestPlatform test(dir, 25, {}, host);
    EXPECT_EQ(test.Run(BodyOf(program), BoardArguments()), 5);
    EXPECT_EQ(test.output.text, "Runtime error 005 at 000C:0080.\r\n");
    const std::string& errors = test.platform.diagnostics.Captured();
    EXPECT_NE(errors.find(dir.Join("PCB/.DIR2.lstready") + " is a FIFO"), std::string::npos)
        << errors;
    EXPECT_NE(errors.find("look at it and remove it"), std::string::npos) << errors;
    const Tree after = ReadTree(dir.Path());
    EXPECT_EQ(after.at("PCB/DIR1").bytes, clean.at("PCB/DIR1").bytes) << "done before it";
    EXPECT_EQ(after.at("PCB/DIR2").bytes, before.at("PCB/DIR2").bytes) << "untouched";
    EXPECT_EQ(after.at("PCB/.DIR2.lstready"), before.at("PCB/.DIR2.lstready"));
    for (const auto& [path, entry] : after) EXPECT_FALSE(path.ends_with(".lstnew")) << path;
  }
}

// The complete new content of a rewrite in place, then the board appends an upload to
// the listing before the next run: that run must not bring the old content back.
TEST(OwnNames, AStaleReadyFileIsKeptAsideNotAppliedOverANewerListing) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    const Board board = ThreeAreas();
    const Tree clean = CleanRun(program, board);
    const std::string rewritten = clean.at("PCB/UPLOADS").bytes;
    const std::string upload = testsupport::EntryLine("NEWUP.ZIP", 777, "Uploaded after it");
    TempDir dir;
    WriteBoard(dir.Path(), board);
    // As a run leaves it that was killed once its rewrite of UPLOADS was complete, and
    // once more before (an older set-aside name is taken).
    dir.WriteFile("PCB/UPLOADS", rewritten + upload + "\r\n");
    dir.WriteFile("PCB/.UPLOADS.lstready", rewritten);
    dir.WriteFile("PCB/.UPLOADS.lstready.stale", "an older one");
    const BuiltRun result = RunBuilt(program, dir);
    EXPECT_EQ(result.status, 0) << result.output << result.errors;
    const Tree after = ReadTree(dir.Path());
    EXPECT_NE(after.at("PCB/UPLOADS").bytes.find(upload), std::string::npos)
        << "the upload's entry is in the listing";
    EXPECT_EQ(after.count("PCB/.UPLOADS.lstready"), 0u);
    EXPECT_EQ(after.at("PCB/.UPLOADS.lstready.stale").bytes, "an older one");
    ASSERT_EQ(after.count("PCB/.UPLOADS.lstready.stale-2"), 1u);
    EXPECT_EQ(after.at("PCB/.UPLOADS.lstready.stale-2").bytes, rewritten);
    EXPECT_NE(result.errors.find(dir.Join("PCB/UPLOADS") + " holds other content"),
              std::string::npos)
        << result.errors;
    EXPECT_NE(result.errors.find("kept aside as " + dir.Join("PCB/.UPLOADS.lstready.stale-2")),
              std::string::npos)
        << result.errors;
  }
}

// A board in memory, and its runs through a host that cannot give a new file the
// listing's owner: every listing is rewritten in place.
struct InPlaceBoard {
  InPlaceBoard() : layout(WriteBoard(dir, ThreeAreas())) {}

  // Runs `program` (the kill before operation `killAt`, when not 0): its exit code, or -1
  // when killed.
  int Run(Program program, int killAt = 0) {
    FaultyHostFiles host(dir.files);
    host.FailEvery(FileOp::SetOwnership, EPERM);
    if (killAt != 0) host.PowerCutAt(killAt, [this] { dir.files.ProcessKilled(); });
    testsupport::TestPlatform test(dir, 25, {}, host);
    try {
      const int status = test.Run(BodyOf(program), BoardArguments());
      errors = test.platform.diagnostics.Captured();
      log = host.log;
      return status;
    } catch (const PowerFailure&) {
      return -1;
    }
  }

  testsupport::MemoryDir dir{"/board"};
  Layout layout;
  std::string errors;
  std::vector<testsupport::FileCall> log;
};

// The sequence itself, in-process: a kill once the rewrite of UPLOADS is complete, just
// before its ready file would go; an upload appended; a rerun.
TEST(OwnNames, AKillAfterTheRewriteThenAnUploadThenARerunLosesNoEntry) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    InPlaceBoard clean;
    ASSERT_EQ(clean.Run(program), 0);
    const std::string ready = clean.dir.Join("PCB/.UPLOADS.lstready");
    int eraseOfReady = 0;
    for (const testsupport::FileCall& call : clean.log)
      if (call.op == FileOp::Erase && call.path == ready) eraseOfReady = call.number;
    ASSERT_NE(eraseOfReady, 0);

    InPlaceBoard board;
    ASSERT_EQ(board.Run(program, eraseOfReady), -1);
    const std::string rewritten = board.dir.ReadFile("PCB/UPLOADS");
    ASSERT_EQ(board.dir.ReadFile("PCB/.UPLOADS.lstready"), rewritten);
    const std::string upload = testsupport::EntryLine("NEWUP.ZIP", 777, "Uploaded after it");
    board.dir.WriteFile("PCB/UPLOADS", rewritten + upload + "\r\n");

    ASSERT_EQ(board.Run(program), 0) << board.errors;
    EXPECT_NE(board.dir.ReadFile("PCB/UPLOADS").find(upload), std::string::npos);
    EXPECT_FALSE(board.dir.Exists("PCB/.UPLOADS.lstready"));
    EXPECT_EQ(board.dir.ReadFile("PCB/.UPLOADS.lstready.stale"), rewritten);
    EXPECT_NE(board.errors.find("kept aside as /board/PCB/.UPLOADS.lstready.stale"),
              std::string::npos)
        << board.errors;
  }
}

// What the clean-up does with a ready file, by what the listing beside it holds. SORVIK's
// rerun over a listing it cleared changes nothing, so the listing shows what the clean-up
// made of it.
TEST(OwnNames, AReadyFileIsAppliedOnlyOverAnIncompleteRewrite) {
  const Board board = ThreeAreas();
  testsupport::MemoryDir cleanDir{"/board"};
  WriteBoard(cleanDir, board);
  {
    testsupport::TestPlatform test(cleanDir);
    ASSERT_EQ(test.Run(BodyOf(Program::Clearer), BoardArguments()), 0);
  }
  const std::string original = *board.areas[0].content;
  const std::string complete = cleanDir.ReadFile("PCB/DIR1");
  const std::string newer = complete + testsupport::EntryLine("NEW.ZIP", 5, "Newer") + "\r\n";
  struct Case {
    const char* what;
    std::optional<std::string> listing;  // nothing: no listing
    std::string after;
    bool setAside;
    std::optional<std::string> kept = {};  // what the listing held, kept beside it
  };
  // A power cut can lose the emptying of the listing but keep what was written over it:
  // the complete content, then the end of the old one.
  const std::string oldTail = complete + original.substr(complete.size());
  const std::string other(complete.size(), 'x');
  const Case cases[] = {
      {"a listing emptied", "", complete, false},
      {"a listing half written", complete.substr(0, complete.size() / 2), complete, false},
      {"a listing one byte short", complete.substr(0, complete.size() - 1), complete, false},
      {"a listing written to the end", complete, complete, false},
      {"a listing still as its backup", original, complete, false},
      {"a listing written over the end of its old content", oldTail, complete, false},
      {"a listing with newer content", newer, newer, true},
      // Torn by a power cut, or rewritten by someone else: which, no run can tell, so the
      // rewrite is finished and what the listing held is kept.
      {"a listing with other content of the same size", other, complete, false, other},
  };
  ASSERT_GT(original.size(), complete.size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::MemoryDir dir{"/board"};
    WriteBoard(dir, board);
    dir.WriteFile("PCB/DIR1.old", original);
    dir.WriteFile("PCB/.DIR1.lstready", complete);
    if (c.listing) dir.WriteFile("PCB/DIR1", *c.listing);
    testsupport::TestPlatform test(dir);
    ASSERT_EQ(test.Run(BodyOf(Program::Clearer), BoardArguments()), 0);
    const std::string& errors = test.platform.diagnostics.Captured();
    EXPECT_EQ(dir.ReadFile("PCB/DIR1"), c.after);
    EXPECT_FALSE(dir.Exists("PCB/.DIR1.lstready"));
    EXPECT_EQ(dir.Exists("PCB/.DIR1.lstready.stale"), c.setAside);
    if (c.setAside) {
      EXPECT_EQ(dir.ReadFile("PCB/.DIR1.lstready.stale"), complete);
      EXPECT_NE(errors.find("/board/PCB/DIR1 holds other content"), std::string::npos) << errors;
    } else {
      EXPECT_EQ(errors.find("holds other content"), std::string::npos) << errors;
    }
    EXPECT_EQ(dir.Exists("PCB/.DIR1.lstkept"), c.kept.has_value());
    if (c.kept) {
      EXPECT_EQ(dir.ReadFile("PCB/.DIR1.lstkept"), *c.kept);
      EXPECT_NE(errors.find("/board/PCB/DIR1 holds neither what an interrupted rewrite in place "
                            "started from"),
                std::string::npos)
          << errors;
    }
  }
}

// A killed run's ready file of `dir1` beside the listing `DIR1` (DOS would take the two
// for one name): the clean-up beside DIR1 never takes it for DIR1's, and a table that
// names both is refused before anything is touched.
TEST(OwnNames, AReadyFileOfALetterCaseTwinIsNeverAppliedToTheOther) {
  for (Program program : kBoth) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(program)) + (inPlace ? ", in place" : ", by rename"));
      Board board = ThreeAreas();
      const Tree clean = CleanRun(program, board);
      TempDir dir;
      WriteBoard(dir.Path(), board);
      // dir1 half written by a killed run, its complete content beside it.
      const std::string twin = "Twin banner\r\n" + Entries(2, 9, "TWIN");
      dir.WriteFile("PCB/dir1", twin.substr(0, twin.size() / 2));
      dir.WriteFile("PCB/.dir1.lstready", twin);
      FaultyHostFiles host;
      if (inPlace) host.FailEvery(FileOp::SetOwnership, EPERM);
      {
        testsupport::TestPlatform test(dir, 25, {}, host);
        ASSERT_EQ(test.Run(BodyOf(program), BoardArguments()), 0)
            << test.platform.diagnostics.Captured();
      }
      const Tree after = ReadTree(dir.Path());
      EXPECT_EQ(after.at("PCB/DIR1").bytes, clean.at("PCB/DIR1").bytes) << "DIR1's own entries";
      EXPECT_EQ(after.at("PCB/dir1").bytes, twin.substr(0, twin.size() / 2));
      EXPECT_EQ(after.at("PCB/.dir1.lstready").bytes, twin);

      // Both in the table: refused, nothing touched.
      board.areas.push_back({"dir1", "Twin", std::nullopt});
      TempDir both;
      WriteBoard(both.Path(), board);
      both.WriteFile("PCB/dir1", twin.substr(0, twin.size() / 2));
      both.WriteFile("PCB/.dir1.lstready", twin);
      const Tree before = ReadTree(both.Path());
      testsupport::TestPlatform test(both, 25, {}, host);
      EXPECT_EQ(test.Run(BodyOf(program), BoardArguments()), 5);
      EXPECT_EQ(test.output.text, "Runtime error 005 at 000D:0010.\r\n");
      EXPECT_EQ(TreeChanges(before, ReadTree(both.Path())), "");
    }
  }
}

// A 0660 listing whose owner a new file cannot take (a run of another user): the copied
// backup and the ready file are 0660 too, never the 0644 a new file starts with.
TEST(OwnNames, CopiesWhoseOwnerCannotBeGivenKeepTheListingsMode) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    testsupport::MemoryDir dir{"/board"};
    WriteBoard(dir, ThreeAreas());
    dir.files.mayGiveAnyOwner = false;
    const std::string listing = dir.Join("PCB/DIR1");
    dir.files.SetOwner(listing, 2000, dir.files.newGroup, 0660);
    FaultyHostFiles host(dir.files);
    // The rewrite in place fails as it writes the listing: its ready file stays.
    host.fault = [&listing](const testsupport::FileCall& call) {
      return call.op == FileOp::Write && call.path == listing ? ENOSPC : 0;
    };
    testsupport::TestPlatform test(dir, 25, {}, host);
    EXPECT_EQ(test.Run(BodyOf(program), BoardArguments()), 101);
    for (const char* copy : {"PCB/DIR1.old", "PCB/.DIR1.lstready"}) {
      platform::HostFileStatus status;
      ASSERT_EQ(dir.files.Status(dir.Join(copy), &status), 0) << copy;
      EXPECT_EQ(status.mode, 0660u) << copy;
      EXPECT_EQ(status.group, dir.files.newGroup) << copy;
    }
  }
}

// The same for real, by the built SORVIK run as a second user on a listing of root's
// that the user's group may write.
TEST(OwnNames, ARunOfAnotherUserGivesTheCopiedBackupTheListingsModeAndGroup) {
  if (const std::optional<std::string> reason = testsupport::SystemUser::SkipReason())
    GTEST_SKIP() << *reason;
  testsupport::SystemUser user;
  ASSERT_TRUE(user.Made());
  const Board board = ThreeAreas();
  const Tree clean = CleanRun(Program::Clearer, board);
  TempDir dir;
  WriteBoard(dir.Path(), board);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(::chown(dir.Join("PCB").c_str(), user.Uid(), user.Gid()), 0);
  for (const auto& entry : std::filesystem::directory_iterator(dir.Join("PCB")))
    ASSERT_EQ(::chown(entry.path().c_str(), user.Uid(), user.Gid()), 0);
  const std::string listing = dir.Join("PCB/DIR1");
  ASSERT_EQ(::chown(listing.c_str(), 0, user.Gid()), 0);
  ASSERT_EQ(::chmod(listing.c_str(), 0660), 0);
  const BuiltRun result =
      RunBuilt(Program::Clearer, dir, static_cast<int>(user.Uid()), static_cast<int>(user.Gid()));
  ASSERT_EQ(result.status, 0) << result.output << result.errors;
  EXPECT_EQ(testsupport::ReadWholeFile(listing), clean.at("PCB/DIR1").bytes);
  struct stat info {};
  ASSERT_EQ(::stat(listing.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u) << "rewritten in place: still root's";
  ASSERT_EQ(::stat(dir.Join("PCB/DIR1.old").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0660u);
  EXPECT_EQ(info.st_gid, user.Gid());
  EXPECT_EQ(testsupport::ReadWholeFile(dir.Join("PCB/DIR1.old")), *board.areas[0].content);
}

}  // namespace
}  // namespace faulttest
