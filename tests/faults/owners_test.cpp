// The built programs run as root on a board another user owns, and that user's runs
// after them: a root run works as the board's owner, so it leaves every file as a run of
// that user would and that user's next run goes through; a board root owns stays root's;
// and a file that a run as another user left, which the board's user can neither write
// nor replace with a file of that owner, stops the run before it is touched. Each test
// makes its second user and removes it again; without root and useradd they skip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/faults/nothing_lost.h"
#include "tests/support/child_process.h"
#include "tests/support/system_user.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::ChildOptions;
using testsupport::ChildRun;
using testsupport::SystemUser;
using testsupport::TempDir;

// Skips with the reason where no second user can be made (not root, no useradd, or
// account files that other tests kept locked for longer than it waits).
#define SKIP_WITHOUT_SECOND_USER(user)                                       \
  if (const auto reason = SystemUser::SkipReason()) GTEST_SKIP() << *reason; \
  if (!(user).Made()) GTEST_SKIP() << "useradd could not make a second user"

Board SmallUserBoard() {
  Board board = FaultBoard();
  board.areas.push_back({"DIR1", "First", "An old banner\r\n" + Entries(3, 100)});
  // No file entry: TALVEN keeps its backup.
  board.areas.push_back({"DIR2", "Second", "Only a banner\r\n"});
  board.upload.content = "upload banner\r\n" + Entries(1, 50, "UP");
  board.extraFiles = {{"AreaHdr.txt", "@X0CArea text\r\n"}};
  return board;
}

struct Owner {
  uid_t uid = 0;
  gid_t gid = 0;
  bool operator==(const Owner&) const = default;
};

// Gives `path` and everything below it to `owner`, links themselves.
void GiveTree(const std::string& path, Owner owner) {
  ASSERT_EQ(::lchown(path.c_str(), owner.uid, owner.gid), 0) << path;
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
    ASSERT_EQ(::lchown(entry.path().c_str(), owner.uid, owner.gid), 0) << entry.path();
}

// The owner of every entry under `root` (and of `root` itself, as "."), by relative path.
std::map<std::string, Owner> OwnersUnder(const std::string& root) {
  std::map<std::string, Owner> owners;
  struct stat info {};
  if (::lstat(root.c_str(), &info) == 0) owners["."] = {info.st_uid, info.st_gid};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    owners[std::filesystem::relative(entry.path(), root).string()] = {info.st_uid, info.st_gid};
  }
  return owners;
}

Owner OwnerOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return {info.st_uid, info.st_gid};
}

// The programs' own names (new files, ready files) under `root`, one line each.
std::string OwnNamesUnder(const std::string& root) {
  std::string found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".lstnew") || name.ends_with(".lstready"))
      found += entry.path().string() + "\n";
  }
  return found;
}

// A board of `owner` under a fresh folder that every user may search.
struct OwnedBoard {
  TempDir dir;
  Layout layout;
};
void MakeBoard(OwnedBoard& board, const Board& model, Owner owner) {
  board.layout = WriteBoard(board.dir.Path(), model);
  ASSERT_EQ(::chmod(board.dir.Path().c_str(), 0755), 0);
  GiveTree(board.dir.Path(), owner);
}

// Runs `program` on `dir` with `options` in front of the parameters, as `user` when
// given (else as this process, root); standard error comes back in `errors`.
ChildRun RunAs(Program program, const TempDir& dir, const std::vector<std::string>& options,
               const SystemUser* user, std::string* errors) {
  ChildOptions child;
  child.program = program == Program::Rebuilder ? TALVEN_PROGRAM : SORVIK_PROGRAM;
  child.arguments = options;
  for (const std::string& argument : BoardArguments()) child.arguments.push_back(argument);
  child.workingDirectory = dir.Path();
  child.environment = testsupport::DriveEnvironment(dir.Path());
  const TempDir errorsDir;
  child.errorPath = errorsDir.Join("stderr");
  if (user != nullptr) {
    child.runAsUid = static_cast<int>(user->Uid());
    child.runAsGid = static_cast<int>(user->Gid());
  }
  ChildRun run = testsupport::RunChild(child, std::chrono::seconds(30));
  *errors = errorsDir.ReadFile("stderr");
  return run;
}

std::string Describe(const std::map<std::string, Owner>& owners, Owner want) {
  std::string text;
  for (const auto& [path, owner] : owners)
    if (!(owner == want))
      text += path + " is " + std::to_string(owner.uid) + ":" + std::to_string(owner.gid) + "\n";
  return text;
}

TEST(RootRun, WorksAsTheBoardsOwnerSoThatOwnersNextRunGoesThrough) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    SystemUser user;
    SKIP_WITHOUT_SECOND_USER(user);
    const Owner sysop{user.Uid(), user.Gid()};
    OwnedBoard board;
    MakeBoard(board, SmallUserBoard(), sysop);

    std::string errors;
    const ChildRun asRoot = RunAs(program, board.dir, {"--verbose"}, nullptr, &errors);
    EXPECT_EQ(asRoot.end.Status(), 0) << asRoot.output << errors;
    EXPECT_NE(
        errors.find("works as " + user.Name() + " (uid " + std::to_string(user.Uid()) + ", gid " +
                    std::to_string(user.Gid()) + "), the owner of the board's directory " +
                    board.dir.Join("PCB") + ", not as root\n"),
        std::string::npos)
        << errors;
    // The listings, the backups that stay and TALVEN's new main listing: the user's.
    const std::map<std::string, Owner> owners = OwnersUnder(board.dir.Path());
    EXPECT_EQ(Describe(owners, sysop), "");
    if (program == Program::Rebuilder) {
      EXPECT_TRUE(owners.count(board.layout.mainListing));
    }
    EXPECT_TRUE(owners.count("PCB/DIR2.old"));
    EXPECT_EQ(OwnNamesUnder(board.dir.Path()), "");

    // The board's user runs next, and every file of the board is one it may replace.
    const ChildRun asUser = RunAs(program, board.dir, {"--strict"}, &user, &errors);
    EXPECT_EQ(asUser.end.Status(), 0) << asUser.output << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Describe(OwnersUnder(board.dir.Path()), sysop), "");
    EXPECT_EQ(OwnNamesUnder(board.dir.Path()), "");
  }
}

TEST(RootRun, OpensNothingOfTheBoardThatItsOwnerCouldNot) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    SystemUser user;
    SKIP_WITHOUT_SECOND_USER(user);
    OwnedBoard board;
    MakeBoard(board, SmallUserBoard(), {user.Uid(), user.Gid()});
    // A listing only root and nobody may read: the board's user cannot back it up.
    const std::string secret = board.dir.Join("PCB/DIR2");
    ASSERT_EQ(::chown(secret.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);

    std::string errors;
    const ChildRun run = RunAs(program, board.dir, {"--strict"}, nullptr, &errors);
    EXPECT_EQ(run.end.Status(), 1) << run.output << errors;
    EXPECT_NE(errors.find("the walk stopped early at area 2, C:\\PCB\\DIR2"), std::string::npos)
        << errors;
    EXPECT_EQ(testsupport::ReadWholeFile(secret), *SmallUserBoard().areas[1].content);
    EXPECT_FALSE(std::filesystem::exists(secret + ".old"));
  }
}

TEST(RootRun, ABoardRootOwnsStaysRoots) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    SystemUser user;
    SKIP_WITHOUT_SECOND_USER(user);
    const Owner sysop{user.Uid(), user.Gid()};
    OwnedBoard board;
    MakeBoard(board, SmallUserBoard(), {0, 0});
    // Files of the user in root's board do not make the board the user's.
    GiveTree(board.dir.Join("PCB/PCBOARD.DAT"), sysop);
    GiveTree(board.dir.Join("PCB/DIR1"), sysop);

    std::string errors;
    const ChildRun run = RunAs(program, board.dir, {"--verbose"}, nullptr, &errors);
    EXPECT_EQ(run.end.Status(), 0) << run.output << errors;
    EXPECT_EQ(errors.find("works as"), std::string::npos) << errors;
    // Replaced as root, the user's listing keeps its owner; what the run makes is root's.
    EXPECT_EQ(OwnerOf(board.dir.Join("PCB/DIR1")), sysop);
    EXPECT_EQ(OwnerOf(board.dir.Join("PCB/DIR2.old")), Owner{});
    if (program == Program::Rebuilder) {
      EXPECT_EQ(OwnerOf(board.dir.Join(board.layout.mainListing)), Owner{});
    }
  }
}

// A board of the user with one file of root's in it, as a root run before the switch
// left it: the user's run stops at it, and it stays as it was.
TEST(OwnerTurns, AFileOfRootsInTheUsersBoardStopsTheUsersRunBeforeItIsTouched) {
  const struct Case {
    const char* what;
    Program program;
    const char* file;  // relative to the drive's folder
    int status;
    const char* report;  // on standard output; nullptr: not looked at
    const char* said;    // on standard error, before the hint
  } kCases[] = {
      {"TALVEN's main listing", Program::Rebuilder, "PCB/DIR", 5,
       "Runtime error 005 at 0014:0010.\r\n",
       "creating the main directory listing (line 30 of the conference record): C:\\PCB\\DIR"},
      {"a listing, to TALVEN", Program::Rebuilder, "PCB/DIR1", 1, "",
       "the walk stopped early at area 1, C:\\PCB\\DIR1"},
      {"a listing, to SORVIK", Program::Clearer, "PCB/DIR1", 1, nullptr,
       "the walk stopped early at area 1, C:\\PCB\\DIR1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    SystemUser user;
    SKIP_WITHOUT_SECOND_USER(user);
    Board model = SmallUserBoard();
    OwnedBoard board;
    MakeBoard(board, model, {user.Uid(), user.Gid()});
    const std::string file = board.dir.Join(c.file);
    if (!std::filesystem::exists(file)) board.dir.WriteFile(c.file, "a main listing of root's\r\n");
    const std::string before = testsupport::ReadWholeFile(file);
    ASSERT_EQ(::chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);

    std::string errors;
    const ChildRun run = RunAs(c.program, board.dir, {"--strict"}, &user, &errors);
    EXPECT_EQ(run.end.Status(), c.status) << run.output << errors;
    if (c.report != nullptr) {
      EXPECT_EQ(run.output, c.report);
    }
    EXPECT_EQ(testsupport::ReadWholeFile(file), before);
    EXPECT_EQ(OwnerOf(file), Owner{});
    EXPECT_EQ(OwnNamesUnder(board.dir.Path()), "");
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
    const std::string hint = "hint: " + file +
                             " belongs to root (mode 644; a run as another user, "
                             "such as root, left it): " +
                             user.Name() + " (uid " + std::to_string(user.Uid()) +
                             "), who runs the program, can neither "
                             "write it nor give a new file that owner; give it to the board's "
                             "user (chown " +
                             user.Name() + ": " + file + ") and run again";
    EXPECT_NE(errors.find(hint), std::string::npos) << errors;
  }
}

// What an older run left: the main listing root's, its complete new content beside it.
// The rewrite cannot be finished by the user; the file, not its directory, is named.
TEST(OwnerTurns, AHalfDoneRewriteOfARootsFileSaysWhoseFileStandsInTheWay) {
  SystemUser user;
  SKIP_WITHOUT_SECOND_USER(user);
  OwnedBoard board;
  MakeBoard(board, SmallUserBoard(), {user.Uid(), user.Gid()});
  const std::string mainListing = board.dir.Join(board.layout.mainListing);
  board.dir.WriteFile(board.layout.mainListing, "the main listing, half written");
  const std::string ready = board.dir.Join("PCB/.DIR.lstready");
  board.dir.WriteFile("PCB/.DIR.lstready", "the main listing, complete\r\n");
  ASSERT_EQ(::chown(ready.c_str(), user.Uid(), user.Gid()), 0);
  ASSERT_EQ(::chown(mainListing.c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(mainListing.c_str(), 0644), 0);

  std::string errors;
  const ChildRun run = RunAs(Program::Clearer, board.dir, {}, &user, &errors);
  EXPECT_EQ(run.end.Status(), 5) << errors;
  EXPECT_EQ(run.output, "Runtime error 005 at 000C:0070.\r\n");
  EXPECT_EQ(testsupport::ReadWholeFile(mainListing), "the main listing, half written");
  EXPECT_EQ(testsupport::ReadWholeFile(ready), "the main listing, complete\r\n");
  EXPECT_NE(errors.find("hint: " + mainListing + " belongs to root (mode 644"), std::string::npos)
      << errors;
  EXPECT_EQ(errors.find("is not writable by"), std::string::npos) << errors;
}

}  // namespace
}  // namespace faulttest
