// A power failure after every file operation of a run: the in-memory host keeps what
// was brought to disk and forgets the directory entries made or removed since the
// directory's last sync; each write since its file's last sync reached the disk whole,
// not at all or torn, as several seeds decide. After each cut nothing is lost, every
// listing is complete with its old or its new content (one written over in place may be
// torn, its new content beside it and its original in its backup), and a following run
// finishes with every listing in its new form and no new file left beside them. The sweep runs
// with the usual replacement by rename and hard-linked backups, with copied backups (a
// file system without hard links), where the owner cannot be kept, so every listing is
// rewritten in place, and with small batch bounds, so that the cuts fall between and
// inside many batches; and each over a first run and over a rerun, which finds most
// listings' new content there already.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "clearer/clearer_run.h"
#include "platform/host/host_path.h"
#include "platform/host/testing/memory_host_files.h"
#include "platform/process/program.h"
#include "platform/replace/replacement_file.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/faults/nothing_lost.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace faulttest {
namespace {

using testsupport::FaultyHostFiles;
using testsupport::FileOp;
using testsupport::PowerFailure;

constexpr const char* kRoot = "/board";
// The seeds of the power cuts at each operation, where writes since a sync are there
// for them to decide.
constexpr std::uint64_t kSeeds[] = {1, 2, 3, 4, 5, 6};

// A small board in memory: the fault tests' small board, laid out under kRoot.
struct MemoryBoard {
  MemoryBoard() : layout(WriteBoard(dir, SmallBoard())) {}

  testsupport::MemoryDir dir{kRoot};
  Layout layout;
};

// Runs `program` on `host`, a layer over the files of `board`, committing by `bounds`:
// its exit code, or -1 when the power was cut.
int RunOn(const MemoryBoard& board, platform::HostFiles& host, Program program,
          platform::BatchBounds bounds = {}) {
  testsupport::TestPlatform test(board.dir, 25, {}, host);
  const platform::ProgramBody body = program == Program::Rebuilder
                                         ? rebuilder::RebuilderBodyCommittingBy(bounds)
                                         : clearer::ClearerMainCommittingBy(bounds);
  try {
    return test.Run(body, BoardArguments());
  } catch (const PowerFailure&) {
    return -1;
  }
}

// The listings and the main listing as `board` holds them now (missing: absent).
std::map<std::string, std::string> Listings(const MemoryBoard& board) {
  std::map<std::string, std::string> listings;
  std::vector<std::string> paths = board.layout.listings;
  paths.push_back(board.layout.mainListing);
  for (const std::string& path : paths)
    listings[path] = board.dir.files.FileBytes(board.dir.Join(path)).value_or("<missing>");
  return listings;
}

// The programs' own new files left anywhere on the board.
std::string NewFilesLeft(const platform::MemoryHostFiles& files, const std::string& directory) {
  std::string left;
  for (const std::string& name : files.Names(directory)) {
    const std::string path = directory + "/" + name;
    if (files.IsDirectory(path))
      left += NewFilesLeft(files, path);
    else if (IsProgramsNewFile(path))
      left += path + " ";
  }
  return left;
}

struct Mode {
  const char* name;
  bool ownerKept;  // false: every SetOwnership fails as for another user's listing
  bool linksWork;  // false: every Link fails as on a file system without hard links
  platform::BatchBounds bounds = {};
  // The batches by rename a clean run of TALVEN commits in its walk (its main listing is
  // one more) and of SORVIK, which leaves a listing without a header as it is; 0: not
  // checked.
  int walkBatches = 0;
  int clearerWalkBatches = 0;
};

// Every listing rewritten in place: the owner cannot be given to a new file.
const Mode kInPlace{"InPlace", false, true};

// Makes `host` refuse what `mode` says the file system refuses.
void SetUpHost(FaultyHostFiles& host, const Mode& mode) {
  if (!mode.ownerKept) host.FailEvery(FileOp::SetOwnership, EPERM);
  if (!mode.linksWork) host.FailEvery(FileOp::Link, EPERM);
}

// The batches the run that made `log` committed: each run of renames of new files over
// listings (not of backups, not of the ready files of rewrites in place) is one.
int BatchesCommitted(const std::vector<testsupport::FileCall>& log) {
  int batches = 0;
  bool renaming = false;
  for (const testsupport::FileCall& call : log) {
    if (call.op == FileOp::Rename && call.from.ends_with(".lstnew") &&
        call.from.find(".old.") == std::string::npos) {
      if (!renaming) ++batches;
      renaming = true;
    } else if (call.op == FileOp::Create) {
      renaming = false;
    }
  }
  return batches;
}

// What a run without a cut does to a fresh board.
struct CleanRun {
  int exitCode = 0;
  int operations = 0;                                     // the file operations it made
  std::map<std::string, std::string> original, finished;  // the listings before and after
  Tree before;                                            // the board before it
  Headers headers;                                        // the clean run's headers
  std::string newFilesLeft;                               // as NewFilesLeft gives them
  int batches = 0;                                        // as BatchesCommitted counts them
};

// With `rerun`, `board` as a whole run of `program` in `mode` leaves it, so that the run
// that follows is a rerun, whose listings' new content is what they hold.
void PrepareBoard(MemoryBoard& board, Program program, const Mode& mode, bool rerun) {
  if (!rerun) return;
  FaultyHostFiles host(board.dir.files);
  SetUpHost(host, mode);
  ASSERT_EQ(RunOn(board, host, program, mode.bounds), 0);
}

CleanRun RunClean(Program program, const Mode& mode, bool rerun = false) {
  CleanRun clean;
  MemoryBoard board;
  PrepareBoard(board, program, mode, rerun);
  clean.original = Listings(board);
  clean.before = ReadTree(board.dir.files, kRoot);
  FaultyHostFiles host(board.dir.files);
  SetUpHost(host, mode);
  clean.exitCode = RunOn(board, host, program, mode.bounds);
  clean.operations = host.Calls();
  clean.finished = Listings(board);
  clean.headers = HeadersOf(board.layout, clean.before, ReadTree(board.dir.files, kRoot));
  clean.newFilesLeft = NewFilesLeft(board.dir.files, kRoot);
  clean.batches = BatchesCommitted(host.log);
  return clean;
}

class PowerCut : public ::testing::TestWithParam<Mode> {
 protected:
  void Sweep(Program program) {
    // The clean run: how many operations, and the new form of every listing.
    const CleanRun clean = RunClean(program, GetParam(), rerun_);
    ASSERT_EQ(clean.exitCode, 0);
    ASSERT_EQ(clean.newFilesLeft, "");
    if (GetParam().walkBatches != 0 && !rerun_) {
      ASSERT_EQ(clean.batches, program == Program::Rebuilder ? GetParam().walkBatches + 1
                                                             : GetParam().clearerWalkBatches);
    }
    ASSERT_GT(clean.operations, 20);
    int cuts = 0, tornCuts = 0;
    for (int n = 1; n <= clean.operations; ++n) {
      for (std::uint64_t seed : kSeeds) {
        std::size_t unsynced = 0;
        CutAt(program, clean, n, seed, &unsynced);
        ++cuts;
        if (HasFatalFailure()) return;
        // With no write since a sync to decide, every seed gives the same disk.
        if (unsynced == 0) break;
        ++tornCuts;
      }
    }
    RecordProperty("cuts", cuts);
    RecordProperty("torn_cuts", tornCuts);
    // Where the listings are written over in place, the cuts do fall among such writes
    // (a rerun writes none).
    if (!GetParam().ownerKept && !rerun_) {
      EXPECT_GT(tornCuts, 0);
    }
  }

  // The power cut with `seed` before operation `n`, what it leaves and the run after it;
  // *unsynced: the writes since a sync that the seed decided.
  void CutAt(Program program, const CleanRun& clean, int n, std::uint64_t seed,
             std::size_t* unsynced) {
    MemoryBoard board;
    PrepareBoard(board, program, GetParam(), rerun_);
    {
      FaultyHostFiles host(board.dir.files);
      SetUpHost(host, GetParam());
      host.PowerCutAt(n, [&board, seed, unsynced] {
        *unsynced = board.dir.files.UnsyncedChanges();
        board.dir.files.PowerCut(seed);
      });
      ASSERT_EQ(RunOn(board, host, program, GetParam().bounds), -1)
          << "the run ended before operation " << n;
    }
    const std::string what =
        "power cut before operation " + std::to_string(n) + " (seed " + std::to_string(seed) + ")";
    EXPECT_EQ(NothingLost(program, board.layout, clean.before, ReadTree(board.dir.files, kRoot),
                          clean.headers, /*newFilesAllowed=*/true),
              "")
        << what;
    for (const auto& [path, bytes] : Listings(board)) {
      // Only TALVEN writes the main listing, which may not exist before its first run.
      if (bytes == clean.original.at(path) || bytes == clean.finished.at(path)) continue;
      // A listing written over in place can be torn on disk only while its complete new
      // content is beside it (and its original in its backup, as NothingLost saw).
      EXPECT_EQ(board.dir.files.FileBytes(platform::ReadyNameBeside(board.dir.Join(path))),
                clean.finished.at(path))
          << what << ": " << path
          << " holds neither its old nor its new content, nor is its new content beside it";
    }
    // The next run, on what the disk kept.
    FaultyHostFiles host(board.dir.files);
    SetUpHost(host, GetParam());
    ASSERT_EQ(RunOn(board, host, program, GetParam().bounds), 0) << what;
    const std::map<std::string, std::string> after = Listings(board);
    for (const auto& [path, bytes] : after)
      EXPECT_EQ(bytes, clean.finished.at(path)) << what << ": after the next run, " << path;
    EXPECT_EQ(NewFilesLeft(board.dir.files, kRoot), "") << what;
  }

  bool rerun_ = false;  // the run cut is the second on its board
};

TEST_P(PowerCut, TalvenLeavesEveryListingWholeWhereverThePowerFails) {
  Sweep(Program::Rebuilder);
}

TEST_P(PowerCut, SorvikLeavesEveryListingWholeWhereverThePowerFails) {
  Sweep(Program::Clearer);
}

TEST_P(PowerCut, TalvensRerunLeavesEveryListingWholeWhereverThePowerFails) {
  rerun_ = true;
  Sweep(Program::Rebuilder);
}

TEST_P(PowerCut, SorviksRerunLeavesEveryListingWholeWhereverThePowerFails) {
  rerun_ = true;
  Sweep(Program::Clearer);
}

INSTANTIATE_TEST_SUITE_P(
    Replacement, PowerCut,
    ::testing::Values(Mode{"ByRename", true, true, {}, 1, 1}, Mode{"CopiedBackups", true, false},
                      kInPlace,
                      // Every listing its own batch.
                      Mode{"OneListingPerBatch", true, true, {1 << 30, 1}, 4, 2},
                      Mode{"TwoListingsPerBatch", true, true, {1 << 30, 2}, 2, 1},
                      // Every listing with bytes ends a batch; an empty one joins the next.
                      Mode{"OneByteBound", true, true, {1, 64}}),
    [](const ::testing::TestParamInfo<Mode>& info) { return std::string(info.param.name); });

// A cut in the middle of rewrites in place, then a run whose walk stops at its first
// listing: its clean-up still finishes every rewrite the cut left half done, whichever
// listing it was (the main listing too), and removes every new file.
TEST(PowerCutInPlace, TheNextRunFinishesEveryHalfDoneRewriteEvenWhereItsWalkDoesNotGo) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    const CleanRun clean = RunClean(program, kInPlace);
    ASSERT_EQ(clean.exitCode, 0);
    int halfDone = 0;
    for (int n = 1; n <= clean.operations; ++n) {
      for (std::uint64_t seed : kSeeds) {
        MemoryBoard board;
        std::size_t unsynced = 0;
        {
          FaultyHostFiles host(board.dir.files);
          SetUpHost(host, kInPlace);
          host.PowerCutAt(n, [&board, seed, &unsynced] {
            unsynced = board.dir.files.UnsyncedChanges();
            board.dir.files.PowerCut(seed);
          });
          ASSERT_EQ(RunOn(board, host, program), -1);
        }
        std::map<std::string, bool> ready;
        for (const auto& [path, bytes] : Listings(board)) {
          ready[path] = board.dir.files.Exists(platform::ReadyNameBeside(board.dir.Join(path)));
          halfDone += ready[path];
        }
        // The first listing's backup cannot be made now: the walk ends before it. (The
        // listing itself stays readable: the clean-up compares it with its ready file.)
        const std::string& first = board.layout.listings.front();
        const std::string firstBackup = board.dir.Join(platform::JoinHostPath(
            platform::HostDirectoryOf(first), "." + platform::HostFileNameOf(first) + ".old."));
        // A link takes the backup's own name where it is free.
        const std::string firstBackupName = board.dir.Join(first + ".old");
        FaultyHostFiles host(board.dir.files);
        SetUpHost(host, kInPlace);
        host.fault = [&firstBackup, &firstBackupName](const testsupport::FileCall& call) {
          return (call.op == FileOp::Link || call.op == FileOp::Create) &&
                         (call.path.starts_with(firstBackup) ||
                          (call.op == FileOp::Link && call.path == firstBackupName))
                     ? EACCES
                     : 0;
        };
        const std::string what = "power cut before operation " + std::to_string(n) + " (seed " +
                                 std::to_string(seed) + ")";
        ASSERT_EQ(RunOn(board, host, program), 0) << what;
        for (const auto& [path, bytes] : Listings(board)) {
          // TALVEN writes its main listing anew whatever its walk did.
          if (program == Program::Rebuilder && path == board.layout.mainListing) continue;
          if (ready.at(path))
            EXPECT_EQ(bytes, clean.finished.at(path))
                << what << ": " << path << " was left half done";
          else
            EXPECT_TRUE(bytes == clean.original.at(path) || bytes == clean.finished.at(path))
                << what << ": " << path << " holds neither its old nor its new content";
        }
        EXPECT_EQ(NewFilesLeft(board.dir.files, kRoot), "") << what;
        // With no write since a sync to decide, every seed gives the same disk.
        if (unsynced == 0) break;
      }
    }
    // The sweep did land inside rewrites.
    EXPECT_GT(halfDone, 0);
  }
}

// Every listing rewritten in place (the owner cannot be given to a new file), and the
// run stopped at each operation in turn: killed there (what it wrote stays, unlike after
// a power cut, so a listing can be left half written) or failing there. After a kill a
// listing is old, new, or half written with its complete new content beside it; after
// either the next run brings every listing to its new form and leaves no new file.
enum class Stop { Kill, Fail };

class InPlaceSweep : public ::testing::TestWithParam<std::tuple<Program, Stop>> {};

TEST_P(InPlaceSweep, EveryListingComesBackWholeAfterTheNextRun) {
  const auto [program, stop] = GetParam();
  const CleanRun clean = RunClean(program, kInPlace);
  ASSERT_EQ(clean.exitCode, 0);
  int halfWritten = 0;
  for (int n = 1; n <= clean.operations; ++n) {
    MemoryBoard board;
    const std::string what = std::string(stop == Stop::Kill ? "killed" : "failing") +
                             " at operation " + std::to_string(n);
    {
      FaultyHostFiles host(board.dir.files);
      SetUpHost(host, kInPlace);
      if (stop == Stop::Kill) {
        host.PowerCutAt(n, [&board] { board.dir.files.ProcessKilled(); });
        ASSERT_EQ(RunOn(board, host, program), -1) << what;
      } else {
        host.FailCall(n, EIO);
        RunOn(board, host, program);
        ASSERT_NE(host.Injected(), nullptr) << what;
      }
    }
    // A failure may end the walk early or leave out a header text, so a run that fails
    // can leave other complete forms; a kill changes nothing before it.
    for (const auto& [path, bytes] : Listings(board)) {
      if (stop == Stop::Fail) break;
      if (bytes == clean.original.at(path) || bytes == clean.finished.at(path)) continue;
      ++halfWritten;
      EXPECT_EQ(board.dir.files.FileBytes(platform::ReadyNameBeside(board.dir.Join(path))),
                clean.finished.at(path))
          << what << ": " << path << " is half written without its complete content beside it";
    }
    FaultyHostFiles host(board.dir.files);
    SetUpHost(host, kInPlace);
    ASSERT_EQ(RunOn(board, host, program), 0) << what;
    for (const auto& [path, bytes] : Listings(board))
      EXPECT_EQ(bytes, clean.finished.at(path)) << what << ": after the next run, " << path;
    EXPECT_EQ(NewFilesLeft(board.dir.files, kRoot), "") << what;
  }
  // The kills did land inside the copies into the listings.
  if (stop == Stop::Kill) {
    EXPECT_GT(halfWritten, 0);
  }
  RecordProperty("halfWritten", halfWritten);
}

INSTANTIATE_TEST_SUITE_P(Programs, InPlaceSweep,
                         ::testing::Combine(::testing::Values(Program::Rebuilder, Program::Clearer),
                                            ::testing::Values(Stop::Kill, Stop::Fail)),
                         [](const ::testing::TestParamInfo<std::tuple<Program, Stop>>& info) {
                           return std::string(std::get<0>(info.param) == Program::Rebuilder
                                                  ? "Talven"
                                                  : "Sorvik") +
                                  (std::get<1>(info.param) == Stop::Kill ? "Killed" : "Failing");
                         });

}  // namespace
}  // namespace faulttest
