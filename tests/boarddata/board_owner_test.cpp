// Who a run works as: a run as root becomes the owner of the board's directory before it
// opens anything of the board, and stops when it cannot; in memory, with an identity
// that records what it was asked.
#include "boarddata/board_owner.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "boarddata/board_start_up.h"
#include "tests/support/board_fixture.h"
#include "tests/support/recording_identity.h"

namespace {

using platform::DosError;
using platform::RunTimeError;
using testsupport::MemoryDir;
using testsupport::RecordingIdentity;
using testsupport::TestPlatform;

// An ordinary user's id, different from root's 0, so a switch of identity can be seen.
constexpr std::uint32_t kSysop = 1001;

// The memory host, with owners the test gives to some paths (root's elsewhere), and a
// record of every file opened or made.
class OwnedHost : public platform::HostFilesWrapper {
 public:
  using HostFilesWrapper::HostFilesWrapper;

  int Status(const std::string& path, platform::HostFileStatus* status) override {
    return Owned(path, HostFilesWrapper::Status(path, status), status);
  }
  // A name that is no link has the same owner either way.
  int LinkStatus(const std::string& path, platform::HostFileStatus* status) override {
    return Owned(path, HostFilesWrapper::LinkStatus(path, status), status);
  }
  // Replaces the owner only after a successful call and only for a path listed in owners; other
  // paths keep what the wrapped host reported. A symbolic link keeps its own owner, so LinkStatus
  // on a link does not pass for its target.
  int Owned(const std::string& path, int err, platform::HostFileStatus* status) {
    if (err == 0 && !status->isSymbolicLink)
      if (const auto owner = owners.find(path); owner != owners.end())
        status->owner = owner->second;
    return err;
  }
  int Open(const std::string& path, platform::OpenAccess access, int* fd) override {
    // Noted before the call is passed on, so an attempt that fails is recorded too. Create and
    // CreateNew do the same, which makes an empty list mean that no open was even tried.
    opened.push_back(path);
    return HostFilesWrapper::Open(path, access, fd);
  }
  int Create(const std::string& path, int* fd) override {
    opened.push_back(path);
    return HostFilesWrapper::Create(path, fd);
  }
  int CreateNew(const std::string& path, int* fd) override {
    opened.push_back(path);
    return HostFilesWrapper::CreateNew(path, fd);
  }

  // Keyed by the host path exactly as the caller passes it, such as dir.Join("PCB"), not by the
  // DOS name.
  std::map<std::string, std::uint32_t> owners;
  std::vector<std::string> opened;
};

class BoardOwnerTest : public ::testing::Test {
 protected:
  // Writes a whole board, so that a start-up can run to its end, and gives the account of kSysop a
  // group id, 1002, that differs from its user id; a mix-up of the two would show.
  BoardOwnerTest() {
    testsupport::Board board = testsupport::FaultBoard();
    board.areas.push_back({"DIR1", "First", testsupport::Entries(2, 7)});
    testsupport::WriteBoard(dir, board);
    identity.accounts[kSysop] = {"sysop", kSysop, 1002};
  }

  // The board's directory, C:\PCB.
  std::string BoardDir() const { return dir.Join("PCB"); }

  // StartUpBoard as the programs call it, with parameter 1 `boardName`; the error it
  // raised, if any.
  std::optional<RunTimeError> StartUp(const std::string& boardName = "C:\\PCB") {
    const platform::CommandLine commandLine({boardName, "0", "0"});
    try {
      // The identity is handed in, so the test's own process never changes user.
      boarddata::BoardData board =
          boarddata::StartUpBoard(commandLine, test.platform.files, test.platform.console,
                                  &test.platform.diagnostics, std::nullopt, &identity);
      // The lock is given back at once, so a test can start up the same board several times.
      board.lock.Release(test.platform.files);
    } catch (const RunTimeError& error) {
      return error;
    }
    return std::nullopt;
  }

  // The order of these members matters: host wraps dir's files and test is built on host, so each
  // must exist before the next and be destroyed after it.
  MemoryDir dir;
  OwnedHost host{dir.files};
  TestPlatform test{dir, 25, {}, host};
  RecordingIdentity identity;
};

TEST_F(BoardOwnerTest, RootBecomesTheOwnerOfTheBoardsDirectoryBeforeItOpensAnything) {
  host.owners[BoardDir()] = kSysop;
  // A listing's directory of another owner does not count: the board's does.
  host.owners[dir.Join("PCB/UPLOAD")] = 4242;
  // Starts at a value that cannot pass as 0, so the check below also fails if onBecome is never
  // called.
  std::size_t openedBeforeSwitch = 99;
  // Runs at the moment of the switch and keeps the number of opens so far, which is how the order
  // of the two is proved.
  identity.onBecome = [&] { openedBeforeSwitch = host.opened.size(); };
  test.platform.diagnostics.verbose = true;

  EXPECT_FALSE(StartUp());
  ASSERT_EQ(identity.became.size(), 1u);
  EXPECT_EQ(identity.became[0].name, "sysop");
  EXPECT_EQ(identity.became[0].uid, kSysop);
  EXPECT_EQ(identity.became[0].gid, 1002u);
  EXPECT_EQ(openedBeforeSwitch, 0u) << "opened before the switch: " << host.opened.front();
  EXPECT_FALSE(host.opened.empty());  // then the start-up went on as that user
  // The line is compared whole, so a verbose start-up of this board must say this and nothing
  // else.
  EXPECT_EQ(test.platform.diagnostics.Captured(),
            "works as sysop (uid 1001, gid 1002), the owner of the board's directory " +
                BoardDir() + ", not as root\n");
}

TEST_F(BoardOwnerTest, NothingChangesWhereThereIsNothingToBecome) {
  static const struct {
    const char* what;
    std::uint32_t runningAs;
    std::uint32_t boardOwner;
    bool withIdentity;
  } kCases[] = {
      {"root on root's board", 0, 0, true},
      {"a user on another user's board", kSysop, 4242, true},
      {"a user on its own board", kSysop, kSysop, true},
      {"no identity to change (an in-process run)", 0, kSysop, false},
  };
  // A switch needs all of these: an identity to change, a run as root, and a board owned by
  // someone other than root. Each case lacks one of them.
  for (const auto& c : kCases) {
    identity.effectiveUser = c.runningAs;
    identity.became.clear();
    host.owners[BoardDir()] = c.boardOwner;
    test.platform.diagnostics.verbose = true;
    const platform::CommandLine commandLine(std::vector<std::string>{"C:\\PCB", "0", "0"});
    // Called directly rather than through StartUpBoard, so the captured text can hold only what
    // this step says. It takes the path of PCBoard.dat and works out the directory from it.
    boarddata::WorkAsBoardOwner(test.platform.files, "C:\\PCB\\PCBoard.dat",
                                c.withIdentity ? &identity : nullptr, &test.platform.diagnostics);
    EXPECT_TRUE(identity.became.empty()) << c.what;
    EXPECT_EQ(test.platform.diagnostics.Captured(), "") << c.what;
  }
}

TEST_F(BoardOwnerTest, TheBoardsDirectoryIsFoundAsItsDosNameLeadsThere) {
  // Letter case ignored, a trailing separator as typed: the same directory.
  for (const char* name : {"c:\\pcb", "C:\\PCB\\", "C:PCB"}) {
    // Each name starts as root with an empty record, so the count of 1 below belongs to this name
    // alone.
    identity.became.clear();
    identity.effectiveUser = 0;
    host.owners[BoardDir()] = kSysop;
    EXPECT_FALSE(StartUp(name)) << name;
    EXPECT_EQ(identity.became.size(), 1u) << name;
  }
  // A directory that is not there: nothing to become; PCBoard.dat is then not found
  // either, as root.
  identity.became.clear();
  identity.effectiveUser = 0;
  const std::optional<RunTimeError> missing = StartUp("C:\\NOBOARD");
  ASSERT_TRUE(missing);
  // The place tells which step stopped the run: segment 0008 here, whereas a failed switch is
  // reported at 0007:0010.
  EXPECT_EQ(missing->Place().segment, 0x0008);
  EXPECT_TRUE(identity.became.empty());
}

TEST_F(BoardOwnerTest, AFailedSwitchStopsTheRunBeforeAnythingOfTheBoardIsOpened) {
  static const struct {
    const char* what;
    std::uint32_t owner;
    int lookUpError;
    int becomeError;
    const char* failingCall;
    const char* said;  // in the line on standard error
  } kCases[] = {
      {"an owner without a password entry", 4321, 0, 0, "",
       "belongs to uid 4321, which has no entry in the password database"},
      {"a password database that cannot be asked", kSysop, EIO, 0, "",
       "the password database could not be asked for uid 1001"},
      {"initgroups refused", kSysop, 0, EPERM, "initgroups",
       "cannot take the identity of sysop (uid 1001, gid 1002), the owner of the board's "
       "directory "},
      {"setuid refused", kSysop, 0, EAGAIN, "setuid", "setuid failed: "},
      {"a way back to root still open", kSysop, 0, EPERM, "setuid(0)",
       "but could still become root again"},
  };
  // Everything is built anew for each case, so opened, the output and the captured messages hold
  // one run only.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MemoryDir board;
    testsupport::Board model = testsupport::FaultBoard();
    testsupport::WriteBoard(board, model);
    OwnedHost owned(board.files);
    owned.owners[board.Join("PCB")] = c.owner;
    TestPlatform run(board, 25, {}, owned);
    RecordingIdentity root;
    root.accounts[kSysop] = {"sysop", kSysop, 1002};
    // A zero leaves that step working. In the first case both are zero and the failure comes from
    // owner 4321 having no account.
    root.lookUpError = c.lookUpError;
    root.becomeError = c.becomeError;
    root.failingCall = c.failingCall;

    const int exitCode = run.Run(
        [&](const platform::CommandLine& commandLine, platform::Platform& platform) {
          boarddata::BoardData data =
              boarddata::StartUpBoard(commandLine, platform.files, platform.console,
                                      &platform.diagnostics, std::nullopt, &root);
          // Reached only when the start-up raises nothing; the exit code would then be 0 and the
          // check for 5 would fail.
          return 0;
        },
        testsupport::BoardArguments());
    EXPECT_EQ(exitCode, 5);
    // The user sees the plain run-time error; the explanation goes to the diagnostics, checked
    // below.
    EXPECT_EQ(run.output.text, "Runtime error 005 at 0007:0010.\r\n");
    // The streamed text is evaluated only when the check fails, and then the list has a first
    // element.
    EXPECT_TRUE(owned.opened.empty()) << "opened " << owned.opened.front();
    const std::string& errors = run.platform.diagnostics.Captured();
    EXPECT_NE(errors.find(c.said), std::string::npos) << errors;
    EXPECT_NE(errors.find("nothing of the board was opened"), std::string::npos) << errors;
    EXPECT_NE(errors.find("taking the identity of the board's owner"), std::string::npos) << errors;
    EXPECT_NE(errors.find("hint: "), std::string::npos) << errors;
  }
}

}  // namespace
