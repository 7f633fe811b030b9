// A dry run of either program, in process on the board in memory: the host is asked to
// read and lock and nothing else, so no file or directory can change; what the clean-up
// would do is in the plan, and the real run that follows does it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clearer/clearer_run.h"
#include "platform/replace/replacement_file.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace {

using testsupport::FileOp;

// Headers, a listing without entries, what killed runs left: a new file beside the first
// listing and the complete new content of a rewrite in place of the second.
testsupport::Board Board() {
  testsupport::Board board;
  board.areas = {{"DIR1", "One", "Old header\r\n" + testsupport::Entries(2, 300)},
                 {"DIR2", "Two", testsupport::Entries(3, 20)},
                 {"DIR3", "Empty", "Nothing yet\r\n"}};
  board.upload.content = testsupport::Entries(1, 5);
  board.extraFiles = {{"PCB/.DIR1.777-1.lstnew", "part of a listing"},
                      {"PCB/.DIR2.lstready", testsupport::Entries(3, 20) + "NEW.ZIP"}};
  return board;
}

const std::vector<std::string> kArguments = testsupport::BoardArguments();

struct Program {
  const char* name;
  platform::ProgramBody body;
};

TEST(DryRunOnTheHost, AsksTheHostForNothingButReadsAndTheLock) {
  const Program programs[] = {{"talven", rebuilder::RebuilderBody},
                              {"sorvik", clearer::ClearerMain}};
  for (const Program& program : programs) {
    testsupport::MemoryDir dir;
    const testsupport::Files written = testsupport::WriteBoard(dir, Board()).files;
    testsupport::FaultyHostFiles host(dir.files);
    testsupport::TestPlatform dry(dir, 25, {}, host);
    dry.platform.diagnostics.dryRun = true;
    EXPECT_EQ(dry.Run(program.body, kArguments), 0) << program.name;
    for (FileOp op : {FileOp::Create, FileOp::Write, FileOp::Sync, FileOp::SyncDirectory,
                      FileOp::Erase, FileOp::Link, FileOp::Rename, FileOp::SetOwnership})
      EXPECT_EQ(host.Calls(op), 0) << program.name << ": " << testsupport::FileOpName(op);
    EXPECT_GT(host.Calls(FileOp::Read), 0) << program.name;
    EXPECT_EQ(host.Calls(FileOp::Lock), 1) << program.name;
    EXPECT_EQ(testsupport::FileDifferences(written, testsupport::ReadFiles(dir)), "")
        << program.name;

    const std::string& plan = dry.output.text;
    const std::string ready = dir.Join("PCB/.DIR2.lstready");
    for (const std::string& step :
         {"clean-up: would remove " + dir.Join("PCB/.DIR1.777-1.lstnew") +
              ", a new file an interrupted run left\n",
          "clean-up: would finish the rewrite in place of " + dir.Join("PCB/DIR2") + " from " +
              ready + ", which an interrupted run left\n"})
      EXPECT_NE(plan.find(step), std::string::npos) << program.name << ":\n" << plan;
    EXPECT_NE(plan.find("area 4, C:\\PCB\\UPLOADS: 1 entry, 5 bytes"), std::string::npos)
        << program.name << ":\n"
        << plan;

    // The real run takes the steps the plan told.
    testsupport::TestPlatform real(dir);
    EXPECT_EQ(real.Run(program.body, kArguments), 0) << program.name;
    EXPECT_FALSE(dir.Exists("PCB/.DIR1.777-1.lstnew")) << program.name;
    EXPECT_FALSE(dir.Exists("PCB/.DIR2.lstready")) << program.name;
    EXPECT_NE(dir.ReadFile("PCB/DIR2").find("NEW.ZIP"), std::string::npos) << program.name;
  }
}

}  // namespace
