// Every file operation of a whole run, made to fail in turn: the n-th operation of a
// TALVEN or SORVIK run on a small board fails (or, for a write, comes up short), for
// every n, on a board in memory. After each run the exit code and the report tell the
// truth, the files that the program had open are closed, and nothing of any listing is
// lost. The sweep runs over a first run and over a rerun on the board a first run left.
#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "clearer/clearer_run.h"
#include "platform/host/host_path.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/faults/nothing_lost.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace faulttest {
namespace {

using testsupport::FaultyHostFiles;
using testsupport::FileCall;
using testsupport::FileOp;

// How the chosen operation goes wrong.
struct Fault {
  int err;        // the errno it fails with; 0: a short write
  int dosNumber;  // the number the run must report for it
};

// The faults tried on an operation of each kind: the DOS number is what the one errno
// mapping gives, and a full disk in a text file is a failed write.
std::vector<Fault> FaultsFor(FileOp op) {
  switch (op) {
    case FileOp::Open:
      return {{EACCES, 5}, {EMFILE, 4}};
    case FileOp::Create:
      return {{EACCES, 5}};
    case FileOp::Read:
      return {{EIO, 100}};
    case FileOp::Write:
      return {{EIO, 101}, {ENOSPC, 101}, {0, 101}};
    case FileOp::Sync:
      return {{EIO, 101}};
    case FileOp::SyncDirectory:
      return {{EIO, 101}};
    case FileOp::Close:
      return {{EIO, 101}};
    case FileOp::Erase:
      return {{EACCES, 5}, {EIO, 101}, {ENOSPC, 101}};
    case FileOp::Link:
      return {{EACCES, 5}, {EPERM, 5}};
    case FileOp::Rename:
      return {{EACCES, 5}, {EIO, 101}, {EDQUOT, 101}};
    case FileOp::SetOwnership:
      return {{EPERM, 5}, {EIO, 5}};
    case FileOp::Lock:
      return {{EIO, 5}};
  }
  return {};
}

// A failure the programs treat as expected, and so may end in a silent stop of the
// walk (or, for the optional header texts, in going on without them): any failed open,
// a backup that cannot be created, a full disk while a backup is written.
bool MayBeExpected(const FileCall& call, const Fault& fault) {
  // The backup is made under a new name beside "<listing>.old" and renamed there.
  const bool backup = call.path.ends_with(".old") || call.path.find(".old.") != std::string::npos;
  switch (call.op) {
    case FileOp::Open:
      return true;
    case FileOp::Create:
    case FileOp::Link:
    case FileOp::Rename:
      return backup;
    case FileOp::Write:
      return backup && fault.err != EIO;
    case FileOp::SetOwnership:
      // The owner cannot be given: the listing is rewritten in place instead.
      return fault.err == EPERM;
    default:
      return false;
  }
}

// True when `path` names one of the programs' new files (".<name>.<pid>-<n>.lstnew").
bool IsNewFile(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.starts_with(".") && name.ends_with(".lstnew");
}

struct Outcome {
  int exitCode = 0;
  std::string output;
  Tree after;
  std::vector<FileCall> log;
  bool injected = false;
  FileCall failed;
  bool descriptorsLeft = false;
};

class FaultSweep : public ::testing::Test {
 protected:
  using Body = int (*)(const platform::CommandLine&, platform::Platform&);

  // Runs `body` on a fresh small board with `setUp` applied to the host files.
  template <typename SetUp>
  Outcome RunOnce(Body body, SetUp setUp) {
    testsupport::MemoryDir dir;
    layout_ = WriteBoard(dir, SmallBoard());
    if (rerun_) {
      // The board as a clean run left it: the run swept is a rerun, whose listings'
      // new content is mostly what they hold.
      testsupport::TestPlatform first(dir, 25);
      EXPECT_EQ(first.Run(body, BoardArguments()), 0) << first.output.text;
    }
    before_ = ReadTree(dir.files, dir.Path());
    FaultyHostFiles host(dir.files);
    setUp(host);
    testsupport::TestPlatform test(dir, 25, {}, host);
    Outcome outcome;
    outcome.exitCode = test.Run(body, BoardArguments());
    outcome.output = test.output.text;
    outcome.after = ReadTree(dir.files, dir.Path());
    outcome.log = host.log;
    if (const FileCall* failed = host.Injected()) {
      outcome.injected = true;
      outcome.failed = *failed;
    }
    outcome.descriptorsLeft = !host.OpenDescriptors().empty() || host.OpenDirectories() != 0;
    return outcome;
  }

  // The listing index whose listing or backup `path` names; -1 for other files.
  int AreaOf(const std::string& hostPath, const std::string& root) const {
    for (std::size_t k = 0; k < layout_.listings.size(); ++k) {
      const std::string listing = root + "/" + layout_.listings[k];
      if (hostPath == listing || hostPath == listing + ".old") return static_cast<int>(k);
    }
    return -1;
  }

  // Runs the whole sweep for one program; every finding is one failure message.
  void Sweep(Body body, Program program) {
    const Outcome clean = RunOnce(body, [](FaultyHostFiles&) {});
    ASSERT_EQ(clean.exitCode, 0) << clean.output;
    ASSERT_EQ(clean.output, "");
    ASSERT_FALSE(clean.descriptorsLeft);
    ASSERT_EQ(NothingLost(program, layout_, before_, clean.after,
                          HeadersOf(layout_, before_, clean.after)),
              "");
    const Headers headers = HeadersOf(layout_, before_, clean.after);
    if (program == Program::Rebuilder) {
      // Every listing with file entries was rebuilt, so the header check has its forms.
      ASSERT_EQ(headers.size(), 3u);
    }
    const std::regex report(R"(Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r\n)");

    int runs = 0;
    for (std::size_t n = 1; n <= clean.log.size(); ++n) {
      const FileCall& planned = clean.log[n - 1];
      // A header text that cannot be read changes a rerun's headers by design; a listing
      // without file entries then holds a header its last run did not give it, which is
      // no loss but which the model of what may become of a listing does not know.
      if (rerun_ &&
          (planned.path.ends_with("/AreaHdr.txt") || planned.path.ends_with("/MainHdr.txt")))
        continue;
      for (const Fault& fault : FaultsFor(planned.op)) {
        const int number = static_cast<int>(n);
        const Outcome got = RunOnce(body, [&](FaultyHostFiles& host) {
          if (fault.err == 0)
            host.ShortWriteAt(number);
          else
            host.FailCall(number, fault.err);
        });
        ++runs;
        const std::string what =
            "operation " + std::to_string(n) + " (" +
            std::string(testsupport::FileOpName(planned.op)) + " " + planned.path +
            ") failing with " +
            (fault.err == 0 ? std::string("a short write") : "errno " + std::to_string(fault.err));
        // The run is the same up to the fault, so the fault lands where it was meant to.
        ASSERT_TRUE(got.injected) << what;
        ASSERT_EQ(got.failed.number, number) << what;
        ASSERT_EQ(got.failed.op, planned.op) << what;

        // A new file whose erase failed stays beside its listing, the next run's clean-up.
        const bool newFileStays = got.failed.op == FileOp::Erase && IsNewFile(got.failed.path);
        EXPECT_EQ(NothingLost(program, layout_, before_, got.after, headers, newFileStays), "")
            << what;
        EXPECT_FALSE(got.descriptorsLeft) << what << ": a file was left open";

        std::smatch match;
        if (got.exitCode == 0) {
          EXPECT_EQ(got.output, "") << what;
          EXPECT_TRUE(MayBeExpected(got.failed, fault))
              << what << ": the failure was swallowed (exit code 0)";
          CheckSilentStop(got, what);
        } else {
          ASSERT_TRUE(std::regex_match(got.output, match, report))
              << what << ": the report is \"" << got.output << "\"";
          EXPECT_EQ(std::stoi(match[1]), got.exitCode) << what;
          // PCBoard.dat that cannot be opened is reported as missing, whatever the cause.
          const bool pcboardDat =
              got.failed.op == FileOp::Open && got.failed.path.ends_with("/PCB/PCBOARD.DAT");
          EXPECT_EQ(got.exitCode, pcboardDat ? 2 : fault.dosNumber) << what;
          // A short write while a backup is written fills the disk: the walk stops
          // silently there, and the run stops later when the main listing meets the
          // full disk.
          if (!(fault.err == 0 && got.failed.path.ends_with(".old"))) CheckStoppedAtOnce(got, what);
        }
      }
    }
    // Each operation kind came up at least once, so every fault was tried (a rerun writes
    // little or nothing).
    if (rerun_) return;
    for (FileOp op : {FileOp::Open, FileOp::Create, FileOp::Read, FileOp::Write, FileOp::Sync,
                      FileOp::SyncDirectory, FileOp::Close, FileOp::Erase}) {
      bool seen = false;
      for (const FileCall& call : clean.log) seen = seen || call.op == op;
      if (program == Program::Clearer && op == FileOp::Erase) continue;  // keeps its backups
      EXPECT_TRUE(seen) << testsupport::FileOpName(op);
    }
    RecordProperty("runs", runs);
  }

  // An expected failure on an area's listing or backup ends the walk there: that
  // listing and every later one stay as they were, with no new backup. The one
  // exception is the look at an existing backup that the copy makes before it replaces
  // it, which only tells whether the two names are one file.
  void CheckSilentStop(const Outcome& got, const std::string& what) {
    const std::string& path = got.failed.path;
    std::string root;
    for (std::size_t k = 0; k < layout_.listings.size() && root.empty(); ++k) {
      const std::string tail = "/" + layout_.listings[k];
      for (const std::string& candidate : {tail, tail + ".old"})
        if (path.ends_with(candidate)) root = path.substr(0, path.size() - candidate.size());
    }
    if (root.empty()) return;  // not an area's file
    const int area = AreaOf(path, root);
    // The walk went on when the listing was replaced after all (a look at a file that
    // fails can be one whose failure only means "make the backup as usual").
    const std::string listingPath = path.ends_with(".old") ? path.substr(0, path.size() - 4) : path;
    bool walkWentOn = false;
    // A listing whose new content is what it holds is not renamed over, and gets no new
    // file beside it: its backup, made after the failure, tells that the walk went on.
    const std::string newBeside =
        platform::HostDirectoryOf(listingPath) + "/." + platform::HostFileNameOf(listingPath) + ".";
    for (const FileCall& call : got.log)
      if (call.number > got.failed.number &&
          ((call.op == FileOp::Rename &&
            (call.path == listingPath || call.path == listingPath + ".old")) ||
           (call.op == FileOp::Create && call.path.starts_with(newBeside) &&
            IsProgramsNewFile(call.path))))
        walkWentOn = true;
    if (walkWentOn) return;
    for (std::size_t k = static_cast<std::size_t>(area); k < layout_.listings.size(); ++k) {
      const std::string& listing = layout_.listings[k];
      EXPECT_EQ(got.after.at(listing), before_.at(listing))
          << what << ": " << listing << " was touched after the walk stopped";
      if (k > static_cast<std::size_t>(area)) {
        auto was = before_.find(listing + ".old");
        auto is = got.after.find(listing + ".old");
        EXPECT_TRUE((was == before_.end()) == (is == got.after.end()) &&
                    (was == before_.end() || was->second == is->second))
            << what << ": " << listing << ".old was touched after the walk stopped";
      }
    }
  }

  // A run-time error stops the program at once: after the failed operation only the
  // files still open are closed, what a text writer had buffered is written to its own
  // file, the new files of the listings before the failure are committed (synced,
  // renamed over their listings, their directories synced, their backups erased) and the
  // other new files removed. Nothing is opened, created, read or linked any more.
  void CheckStoppedAtOnce(const Outcome& got, const std::string& what) {
    for (const FileCall& call : got.log) {
      if (call.number <= got.failed.number) continue;
      bool allowed = false;
      switch (call.op) {
        case FileOp::Close:
        case FileOp::Write:
        case FileOp::SyncDirectory:
          allowed = true;
          break;
        case FileOp::Sync:
          allowed = IsNewFile(call.path);
          break;
        case FileOp::Rename:
          allowed = IsNewFile(call.from);
          break;
        case FileOp::Erase:
          allowed = IsNewFile(call.path) || call.path.ends_with(".old");
          break;
        default:
          break;
      }
      EXPECT_TRUE(allowed) << what << ": " << testsupport::FileOpName(call.op) << " " << call.path
                           << " after the failure";
    }
  }

  Layout layout_;
  Tree before_;
  bool rerun_ = false;  // each run is the second on its board
};

TEST_F(FaultSweep, TalvenLosesNothingWhicheverOperationFails) {
  Sweep(rebuilder::RebuilderBody, Program::Rebuilder);
}

TEST_F(FaultSweep, SorvikLosesNothingWhicheverOperationFails) {
  Sweep(clearer::ClearerMain, Program::Clearer);
}

TEST_F(FaultSweep, TalvenRerunLosesNothingWhicheverOperationFails) {
  rerun_ = true;
  Sweep(rebuilder::RebuilderBody, Program::Rebuilder);
}

TEST_F(FaultSweep, SorvikRerunLosesNothingWhicheverOperationFails) {
  rerun_ = true;
  Sweep(clearer::ClearerMain, Program::Clearer);
}

}  // namespace
}  // namespace faulttest
