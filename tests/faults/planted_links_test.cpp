// Symbolic links that a less trusted user plants where a root run of the programs looks,
// and names changed under a run between its check and its use. The board is root's, so
// a root run stays root; the listings' folder PCB/MAIN is writable by the group of a
// second user made for the test, so only the link rule and the checks of the names keep
// that user from steering the run at files outside the board.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "clearer/clearer_run.h"
#include "platform/host/host_files.h"
#include "rebuilder/rebuilder_run.h"
#include "tests/faults/nothing_lost.h"
#include "tests/support/board_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/system_user.h"
#include "tests/support/temp_dir.h"

namespace faulttest {
namespace {

using testsupport::TempDir;

constexpr const char* kSecret = "root's own bytes, for nobody else\n";

Board MainFolderBoard() {
  Board board = FaultBoard();
  board.areas.push_back({"MAIN\\DIR1", "First", "An old banner\r\n" + Entries(3, 100)});
  board.areas.push_back({"MAIN\\DIR2", "Second", "Another banner\r\n" + Entries(2, 200)});
  board.upload = {"MAIN\\UPLOAD", "", Entries(1, 50, "UP")};
  board.mainListPath = "C:\\PCB\\MAIN\\DIR";
  return board;
}

// A board of root's whose listings' folder the group `group` may write, and beside it a
// file only root may read, SECRET.
void WriteSharedBoard(const TempDir& dir, gid_t group) {
  WriteBoard(dir.Path(), MainFolderBoard());
  ASSERT_EQ(::chown(dir.Join("PCB/MAIN").c_str(), 0, group), 0);
  ASSERT_EQ(::chmod(dir.Join("PCB/MAIN").c_str(), 02775), 0);
  dir.WriteFile("SECRET", kSecret);
  ASSERT_EQ(::chmod(dir.Join("SECRET").c_str(), 0600), 0);
}

// Puts a symbolic link to `target` at `relative`, owned by `owner` (and its group).
void PlantLink(const TempDir& dir, const std::string& relative, const std::string& target,
               uid_t owner, gid_t group) {
  const std::string path = dir.Join(relative);
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
  ASSERT_EQ(::lchown(path.c_str(), owner, group), 0) << path;
}

struct BuiltRun {
  testsupport::ChildRun run;
  std::string errors;  // standard error
};

BuiltRun RunBuilt(Program program, const TempDir& dir) {
  TempDir logs;
  testsupport::ChildOptions options;
  options.program = program == Program::Rebuilder ? TALVEN_PROGRAM : SORVIK_PROGRAM;
  options.arguments = BoardArguments();
  options.workingDirectory = dir.Path();
  options.environment = testsupport::DriveEnvironment(dir.Path());
  options.errorPath = logs.Join("stderr");
  BuiltRun built{testsupport::RunChild(options, std::chrono::seconds(30)), {}};
  built.errors = testsupport::ReadWholeFile(options.errorPath);
  return built;
}

// SECRET is as it was, and no other file of the tree holds its bytes.
void ExpectSecretKept(const TempDir& dir, const Tree& tree) {
  EXPECT_EQ(dir.ReadFile("SECRET"), kSecret);
  struct stat info {};
  ASSERT_EQ(::stat(dir.Join("SECRET").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  for (const auto& [path, entry] : tree) {
    if (path != "SECRET" && entry.kind == TreeEntry::Kind::File) {
      EXPECT_EQ(entry.bytes.find("root's own bytes"), std::string::npos) << path << " holds it";
    }
  }
}

std::optional<std::string> NoUser() {
  return testsupport::SystemUser::SkipReason();
}

TEST(PlantedLinks, ALinkOfAnotherUserAtAListingsNameEndsTheRunUntouched) {
  if (const auto reason = NoUser()) GTEST_SKIP() << *reason;
  testsupport::SystemUser uploader;
  ASSERT_TRUE(uploader.Made());
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    TempDir dir;
    WriteSharedBoard(dir, uploader.Gid());
    PlantLink(dir, "PCB/MAIN/DIR2", dir.Join("SECRET"), uploader.Uid(), uploader.Gid());
    const BuiltRun built = RunBuilt(program, dir);
    EXPECT_EQ(built.run.end.Status(), 5) << built.errors;
    EXPECT_EQ(built.run.output.find("Runtime error 005 at 0016:0010."), 0u) << built.run.output;
    const Tree after = ReadTree(dir.Path());
    ExpectSecretKept(dir, after);
    // Nothing of that listing was touched: no backup, no new file, the link as it was.
    EXPECT_EQ(after.count("PCB/MAIN/DIR2.old"), 0u);
    ASSERT_EQ(after.at("PCB/MAIN/DIR2").kind, TreeEntry::Kind::Link);
    EXPECT_EQ(after.at("PCB/MAIN/DIR2").bytes, dir.Join("SECRET"));
    ExpectNoNewFiles(after);
    // The listing before it was done, as always.
    EXPECT_NE(after.at("PCB/MAIN/DIR1").bytes, MainFolderBoard().areas[0].content);
    // Standard error names the link, its owner and the rule.
    EXPECT_NE(built.errors.find(dir.Join("PCB/MAIN/DIR2")), std::string::npos) << built.errors;
    EXPECT_NE(built.errors.find(uploader.Name()), std::string::npos) << built.errors;
    EXPECT_NE(built.errors.find("protected_symlinks"), std::string::npos) << built.errors;
  }
}

TEST(PlantedLinks, AnotherUsersLinkToNothingAtAListingsNameMakesNoFile) {
  if (const auto reason = NoUser()) GTEST_SKIP() << *reason;
  testsupport::SystemUser uploader;
  ASSERT_TRUE(uploader.Made());
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    TempDir dir;
    WriteSharedBoard(dir, uploader.Gid());
    dir.MakeDirectory("PROFILE");
    PlantLink(dir, "PCB/MAIN/DIR2", dir.Join("PROFILE/evil.sh"), uploader.Uid(), uploader.Gid());
    const BuiltRun built = RunBuilt(program, dir);
    EXPECT_FALSE(dir.Exists("PROFILE/evil.sh"));
    EXPECT_FALSE(dir.Exists("PCB/MAIN/DIR2.old"));
    ExpectNoNewFiles(ReadTree(dir.Path()));
    EXPECT_NE(built.errors.find("PCB/MAIN"), std::string::npos) << built.errors;
    // SORVIK's walk ends quietly at a listing that does not open for reading; TALVEN's
    // backup tells the refused link.
    if (program == Program::Rebuilder) {
      EXPECT_EQ(built.run.end.Status(), 5) << built.errors;
      EXPECT_NE(built.errors.find(dir.Join("PCB/MAIN/DIR2")), std::string::npos) << built.errors;
      EXPECT_NE(built.errors.find(uploader.Name()), std::string::npos) << built.errors;
    } else {
      EXPECT_EQ(built.run.end.Status(), 0) << built.errors;
    }
  }
}

TEST(PlantedLinks, AnotherUsersLinkAtABackupsNameIsReplacedNeverFollowed) {
  if (const auto reason = NoUser()) GTEST_SKIP() << *reason;
  testsupport::SystemUser uploader;
  ASSERT_TRUE(uploader.Made());
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    TempDir dir;
    WriteSharedBoard(dir, uploader.Gid());
    PlantLink(dir, "PCB/MAIN/DIR1.old", dir.Join("SECRET"), uploader.Uid(), uploader.Gid());
    const BuiltRun built = RunBuilt(program, dir);
    EXPECT_EQ(built.run.end.Status(), 0) << built.errors;
    const Tree after = ReadTree(dir.Path());
    ExpectSecretKept(dir, after);
    ExpectNoNewFiles(after);
    // TALVEN erases its backup; SORVIK's is the listing's old content, a file.
    if (program == Program::Rebuilder) {
      EXPECT_EQ(after.count("PCB/MAIN/DIR1.old"), 0u);
    } else {
      ASSERT_EQ(after.at("PCB/MAIN/DIR1.old").kind, TreeEntry::Kind::File);
      EXPECT_EQ(after.at("PCB/MAIN/DIR1.old").bytes, MainFolderBoard().areas[0].content);
    }
  }
}

TEST(PlantedLinks, RootsLinkToAListingElsewhereIsStillFollowed) {
  if (const auto reason = NoUser()) GTEST_SKIP() << *reason;
  testsupport::SystemUser uploader;
  ASSERT_TRUE(uploader.Made());
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    // What the run gives a board whose listing is a plain file.
    TempDir plain;
    WriteSharedBoard(plain, uploader.Gid());
    ASSERT_EQ(RunBuilt(program, plain).run.end.Status(), 0);
    const std::string rebuilt = plain.ReadFile("PCB/MAIN/DIR2");

    TempDir dir;
    WriteSharedBoard(dir, uploader.Gid());
    dir.MakeDirectory("LISTS");
    ASSERT_EQ(::rename(dir.Join("PCB/MAIN/DIR2").c_str(), dir.Join("LISTS/DIR2").c_str()), 0);
    PlantLink(dir, "PCB/MAIN/DIR2", "../../LISTS/DIR2", 0, 0);
    const BuiltRun built = RunBuilt(program, dir);
    EXPECT_EQ(built.run.end.Status(), 0) << built.errors;
    const Tree after = ReadTree(dir.Path());
    ASSERT_EQ(after.at("PCB/MAIN/DIR2").kind, TreeEntry::Kind::Link);
    EXPECT_EQ(after.at("LISTS/DIR2").bytes, rebuilt);
    ExpectNoNewFiles(after);
  }
}

TEST(PlantedLinks, AnotherUsersDanglingLinkAtTheMainListingsNameMakesNoFile) {
  if (const auto reason = NoUser()) GTEST_SKIP() << *reason;
  testsupport::SystemUser uploader;
  ASSERT_TRUE(uploader.Made());
  TempDir dir;
  WriteSharedBoard(dir, uploader.Gid());
  // A folder only root may write, where a file would run as root's.
  dir.MakeDirectory("PROFILE");
  PlantLink(dir, "PCB/MAIN/DIR", dir.Join("PROFILE/evil.sh"), uploader.Uid(), uploader.Gid());
  const BuiltRun built = RunBuilt(Program::Rebuilder, dir);
  EXPECT_EQ(built.run.end.Status(), 5) << built.errors;
  EXPECT_EQ(built.run.output.find("Runtime error 005 at 0016:0010."), 0u) << built.run.output;
  EXPECT_FALSE(dir.Exists("PROFILE/evil.sh"));
  const Tree after = ReadTree(dir.Path());
  ExpectNoNewFiles(after);
  EXPECT_NE(built.errors.find(dir.Join("PCB/MAIN/DIR")), std::string::npos) << built.errors;
  EXPECT_NE(built.errors.find(uploader.Name()), std::string::npos) << built.errors;
}

// The POSIX host, with a symbolic link to SECRET renamed over `victim` (a name in the
// listings' folder) the moment the backup of DIR1 takes its name for the `nth` time (by
// a rename, or by a link straight to its free name): a moment between the run's check
// of the listing and its use of it. With `ownerRefused` no new file can take a
// listing's owner, so each listing is rewritten in place; with `noLinks` the host makes
// no hard links, so each backup is a copy; with `atRead` the link is renamed there only
// at the next read, once the run has looked at what it named.
class SwappingHost : public platform::HostFilesWrapper {
 public:
  SwappingHost(const TempDir& dir, std::string victim, int nth, bool ownerRefused,
               bool noLinks = false, bool atRead = false)
      : HostFilesWrapper(platform::PosixHostFiles()),
        dir_(dir),
        victim_(std::move(victim)),
        nth_(nth),
        ownerRefused_(ownerRefused),
        noLinks_(noLinks),
        atRead_(atRead) {}

  int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override {
    if (armed_) Swap();
    return HostFilesWrapper::Read(fd, buffer, size, got);
  }

  int RenameAt(int fromDirectory, const std::string& from, int toDirectory,
               const std::string& to) override {
    const int err = HostFilesWrapper::RenameAt(fromDirectory, from, toDirectory, to);
    if (err == 0) Named(to);
    return err;
  }
  int LinkAt(int fromDirectory, const std::string& from, int toDirectory,
             const std::string& to) override {
    if (noLinks_) return EPERM;
    const int err = HostFilesWrapper::LinkAt(fromDirectory, from, toDirectory, to);
    if (err == 0) Named(to);
    return err;
  }
  int SetOwnership(int fd, const platform::HostFileStatus& like) override {
    return ownerRefused_ ? EPERM : HostFilesWrapper::SetOwnership(fd, like);
  }

  bool swapped = false;

 private:
  void Named(const std::string& name) {
    if (name != "DIR1.old" || ++backups_ != nth_) return;
    if (atRead_)
      armed_ = true;
    else
      Swap();
  }
  void Swap() {
    armed_ = false;
    swapped = true;
    const std::string planted = dir_.Join("PCB/MAIN/.planted");
    EXPECT_EQ(::symlink(dir_.Join("SECRET").c_str(), planted.c_str()), 0);
    EXPECT_EQ(::rename(planted.c_str(), dir_.Join("PCB/MAIN/" + victim_).c_str()), 0);
  }

  const TempDir& dir_;
  std::string victim_;
  int nth_;
  bool ownerRefused_;
  bool noLinks_;
  bool atRead_;
  bool armed_ = false;
  int backups_ = 0;
};

TEST(PlantedLinks, ANameChangedBetweenTheBackupAndItsUseEndsTheRun) {
  struct Case {
    const char* what;
    const char* victim;
    int nth;
    bool ownerRefused;
    const char* report;
    const char* original;  // the original listing stands here afterwards
    bool noLinks = false;
  };
  const Case kCases[] = {
      {"the listing: nothing is renamed over the link, the new file goes", "DIR1", 1, false,
       "Runtime error 005 at 0016:0020.\r\n", "PCB/MAIN/DIR1.old"},
      {"the backup: its content is never read through the link", "DIR1.old", 1, false,
       "Runtime error 005 at 0016:0030.\r\n", "PCB/MAIN/DIR1"},
      {"the copied backup: its content is never read through the link", "DIR1.old", 1, false,
       "Runtime error 005 at 0016:0030.\r\n", "PCB/MAIN/DIR1", true},
      {"the listing, before its backup is copied for a rewrite in place", "DIR1", 1, true,
       "Runtime error 005 at 0016:0030.\r\n", "PCB/MAIN/DIR1.old"},
      {"the listing, before it is rewritten in place", "DIR1", 2, true,
       "Runtime error 005 at 0016:0020.\r\n", "PCB/MAIN/DIR1.old"},
  };
  for (Program program : kBoth) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(NameOf(program)) + ", a link renamed over " + c.what);
      TempDir dir;
      WriteBoard(dir.Path(), MainFolderBoard());
      dir.WriteFile("SECRET", kSecret);
      ASSERT_EQ(::chmod(dir.Join("SECRET").c_str(), 0600), 0);
      SwappingHost host(dir, c.victim, c.nth, c.ownerRefused, c.noLinks);
      testsupport::TestPlatform test(dir, 25, {}, host);
      const int exitCode =
          test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                                 : platform::ProgramBody(clearer::ClearerMain),
                   BoardArguments());
      ASSERT_TRUE(host.swapped);
      EXPECT_EQ(exitCode, 5);
      EXPECT_EQ(test.output.text, c.report);
      const Tree after = ReadTree(dir.Path());
      ExpectSecretKept(dir, after);
      ASSERT_EQ(after.at(std::string("PCB/MAIN/") + c.victim).kind, TreeEntry::Kind::Link);
      EXPECT_EQ(after.at(c.original).bytes, MainFolderBoard().areas[0].content);
      ExpectNoNewFiles(after);
      const std::string errors = test.platform.diagnostics.Captured();
      EXPECT_NE(errors.find(dir.Join(std::string("PCB/MAIN/") + c.victim) +
                            " no longer names the file that was checked"),
                std::string::npos)
          << errors;
    }
  }
}

// A link renamed over a linked backup after the run checked it: the old content is read
// from the listing's file, open since before the link, never through the link.
TEST(PlantedLinks, ALinkedBackupIsReadFromTheListingsOpenFile) {
  for (Program program : kBoth) {
    SCOPED_TRACE(NameOf(program));
    TempDir dir;
    WriteBoard(dir.Path(), MainFolderBoard());
    dir.WriteFile("SECRET", kSecret);
    ASSERT_EQ(::chmod(dir.Join("SECRET").c_str(), 0600), 0);
    SwappingHost host(dir, "DIR1.old", 1, false, false, /*atRead=*/true);
    testsupport::TestPlatform test(dir, 25, {}, host);
    const int exitCode =
        test.Run(program == Program::Rebuilder ? platform::ProgramBody(rebuilder::RebuilderBody)
                                               : platform::ProgramBody(clearer::ClearerMain),
                 BoardArguments());
    ASSERT_TRUE(host.swapped);
    EXPECT_EQ(exitCode, 0) << test.output.text;
    const Tree after = ReadTree(dir.Path());
    ExpectSecretKept(dir, after);
    // The listing is written anew from its own entries.
    const TreeEntry& listing = after.at("PCB/MAIN/DIR1");
    ASSERT_EQ(listing.kind, TreeEntry::Kind::File);
    EXPECT_TRUE(listing.bytes.ends_with(Entries(3, 100))) << listing.bytes;
    EXPECT_EQ(listing.bytes.find("An old banner"), std::string::npos) << listing.bytes;
    ExpectNoNewFiles(after);
  }
}

}  // namespace
}  // namespace faulttest
