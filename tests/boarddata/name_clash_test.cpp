// Which backups can clash depends on where the walk stops: at the first listing that does
// not open for reading and writing, which only the host's open may tell. A clash behind
// it is none; one before it still is; a board without a clash is checked without opening
// its listings.
#include "boarddata/name_clash.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>

#include "boarddata/board_config.h"
#include "boarddata/directory_list.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace {

using testsupport::FileCall;
using testsupport::FileOp;

TEST(NameClash, ABackupClashesOnlyWhereTheWalkReachesIt) {
  struct Case {
    const char* what;
    bool clash;   // the backup of DIR2 is listing 3 (DIR2.OLD)
    int refused;  // the area whose listing the host does not open for writing; 0: none
    bool clashes;
  };
  const Case kCases[] = {
      {"no clash", false, 0, false},
      {"a clash the walk reaches", true, 0, true},
      {"a clash behind a listing the host does not open", true, 1, false},
      {"a clash before a listing the host does not open", true, 3, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    testsupport::MemoryDir dir;
    testsupport::Board board = testsupport::ClearerBoard();
    const std::string listing = "Banner\r\n" + testsupport::Entries(1, 100);
    board.areas = {{"DIR1", "One", listing},
                   {"DIR2", "Two", listing},
                   {c.clash ? "DIR2.OLD" : "DIR3", "Three", listing}};
    testsupport::WriteBoard(dir, board);
    testsupport::FaultyHostFiles host(dir.files);
    const std::string refused =
        c.refused == 0 ? std::string() : dir.Join("PCB/" + board.areas[c.refused - 1].name);
    host.fault = [&](const FileCall& call) {
      return call.op == FileOp::Open && call.access == platform::OpenAccess::ReadWrite &&
                     call.path == refused
                 ? EACCES
                 : 0;
    };
    testsupport::TestPlatform tp(dir, 25, {}, host);
    const platform::CommandLine commandLine(testsupport::BoardArguments());
    boarddata::BoardConfig config(commandLine, tp.platform.files, tp.platform.console);
    config.ReadBoardConfig();
    boarddata::DirectoryTable table(config, commandLine, tp.platform.files);
    table.ReadDirectoryList(table.OpenDirectoryList());
    host.log.clear();

    const std::optional<boarddata::NameClash> found =
        boarddata::FindNameClash(tp.platform.files, table, std::nullopt);
    ASSERT_EQ(found.has_value(), c.clashes);
    if (found) {
      EXPECT_EQ(found->first, "the backup C:\\PCB\\DIR2.old of listing 2 (C:\\PCB\\DIR2)");
      EXPECT_EQ(found->second, "listing 3 (C:\\PCB\\DIR2.OLD)");
    }
    // Without a clash no listing is opened: where a clash is found, each listing is
    // opened up to where the walk stops, and closed again.
    EXPECT_EQ(host.Paths(FileOp::Open).empty(), !c.clash);
    EXPECT_TRUE(host.OpenDescriptors().empty());
  }
}

}  // namespace
