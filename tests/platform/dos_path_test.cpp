/*
 * Checks how a DOS file name is cut, split from its drive letter and matched against real files
 * whose names may differ in case. The fixture lays out a small tree in a temporary directory and
 * maps drive C to it through an environment value, so each lookup runs from name to drive root to
 * host path. Most tests compare two resolvers on such names: one for files that must exist, one
 * for files about to be created. They answer with a host path or a DOS error.
 */
#include "platform/dosfs/dos_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/faulty_host_files.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DosError;
using platform::Environment;
using testsupport::TempDir;

// Leading blanks count and stay. In the `z` case the 83 characters are cut to 77 letters and two
// blanks, and then those two blanks are dropped, which leaves 77.
TEST(CutDosNameTest, CutsAt79AndDropsTrailingBlanks) {
  static const struct {
    std::string in;
    std::string want;
  } kCases[] = {
      {"", ""},
      {"     ", ""},
      {"LIST.TXT", "LIST.TXT"},
      {"LIST.TXT   ", "LIST.TXT"},
      {"  A B  ", "  A B"},
      {std::string(100, 'x'), std::string(79, 'x')},
      {std::string(79, 'y') + "TAIL", std::string(79, 'y')},
      // The cut comes first: blanks it leaves at the end go too.
      {std::string(77, 'z') + "   END", std::string(77, 'z')},
      {std::string(30, ' '), ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::CutDosName(c.in), c.want) << '"' << c.in << '"';
}

TEST(DriveRootTest, LooksUpDosDriveVariables) {
  Environment environment({{"DOSDRIVE_C", "/srv/bbs"}, {"DOSDRIVE_D", ""}});
  EXPECT_EQ(platform::DriveRoot('C', environment), "/srv/bbs");
  EXPECT_EQ(platform::DriveRoot('c', environment), "/srv/bbs");
  EXPECT_EQ(platform::DriveRoot('D', environment), std::nullopt);  // empty: no directory
  EXPECT_EQ(platform::DriveRoot('E', environment), std::nullopt);
  EXPECT_EQ(platform::DriveRoot('1', environment), std::nullopt);
}

// The framework builds a new fixture object for each test, so files one test writes are not seen
// by another.
class DosPathTest : public testing::Test {
 protected:
  DosPathTest() : environment_({{"DOSDRIVE_C", dir_.Path()}}) {
    dir_.WriteFile("PCB/MAIN/DIR1", "listing");
    dir_.WriteFile("PCB/Mixed.Txt", "mixed");
    dir_.WriteFile("work/here.txt", "here");
  }

  // `current` matters for names without a drive letter. Tests that need another environment or
  // host call the resolvers directly.
  platform::ResolvedName Existing(std::string_view name, const std::string& current = {}) {
    return platform::ResolveExisting(name, environment_, current, platform::PosixHostFiles());
  }
  platform::ResolvedName ForCreate(std::string_view name, const std::string& current = {}) {
    return platform::ResolveForCreate(name, environment_, current, platform::PosixHostFiles());
  }

  // Must stay declared before `environment_`: members are built in declaration order, and the
  // environment's initializer asks this one for its path.
  TempDir dir_;
  Environment environment_;
};

TEST_F(DosPathTest, ResolvesDriveNamesWithEitherSeparatorAndAnyCase) {
  // The expected path carries the host's spelling, whatever case the name used. A doubled
  // separator counts as one, and `C:PCB` without a separator after the colon starts at the drive's
  // root too.
  const std::string want = dir_.Join("PCB/MAIN/DIR1");
  for (const char* name : {"C:\\PCB\\MAIN\\DIR1", "c:\\pcb\\main\\dir1", "C:/PCB/MAIN/DIR1",
                           "C:\\Pcb/mAIN\\\\Dir1", "C:PCB\\MAIN\\DIR1", "C:\\PCB\\MAIN\\DIR1   "}) {
    platform::ResolvedName resolved = Existing(name);
    EXPECT_EQ(resolved.error, DosError::None) << name;
    EXPECT_EQ(resolved.hostPath, want) << name;
  }
}

TEST_F(DosPathTest, NamesWithoutDriveAreHostPaths) {
  EXPECT_EQ(Existing(dir_.Join("PCB/Mixed.Txt")).hostPath, dir_.Join("PCB/Mixed.Txt"));
  EXPECT_EQ(Existing(dir_.Join("pcb/MIXED.TXT")).hostPath, dir_.Join("PCB/Mixed.Txt"));
  // The name is looked up in the directory passed as current, and case is ignored there as well.
  platform::ResolvedName relative = Existing("HERE.TXT", dir_.Join("work"));
  EXPECT_EQ(relative.error, DosError::None);
  EXPECT_EQ(relative.hostPath, dir_.Join("work/here.txt"));
  EXPECT_EQ(Existing("..\\PCB\\MIXED.TXT", dir_.Join("work")).error, DosError::None);
}

TEST_F(DosPathTest, MissingDirectoryIsPathNotFoundAndMissingFileIsFileNotFound) {
  static constexpr struct {
    const char* name;
    DosError open;
    // Creating differs from opening in the last part of the name: a missing file is fine, a
    // missing directory is not. So `NOFILE` in an existing directory passes here but is
    // FileNotFound for opening.
    DosError create;
  } kCases[] = {
      {"C:\\PCB\\MAIN\\NOFILE", DosError::FileNotFound, DosError::None},
      {"C:\\PCB\\NODIR\\DIR1", DosError::PathNotFound, DosError::PathNotFound},
      {"C:\\NODIR\\DEEPER\\DIR1", DosError::PathNotFound, DosError::PathNotFound},
      // A file on the way is no directory.
      {"C:\\PCB\\MIXED.TXT\\DIR1", DosError::PathNotFound, DosError::PathNotFound},
      // A drive without a mapping does not exist.
      {"E:\\PCB\\MAIN\\DIR1", DosError::PathNotFound, DosError::PathNotFound},
      // Blank names name no file.
      {"", DosError::FileNotFound, DosError::PathNotFound},
      {"      ", DosError::FileNotFound, DosError::PathNotFound},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Existing(c.name).error, c.open) << '"' << c.name << '"';
    EXPECT_EQ(ForCreate(c.name).error, c.create) << '"' << c.name << '"';
  }
}

TEST_F(DosPathTest, DriveMappedToMissingDirectoryIsPathNotFound) {
  // The drive has a mapping, but nothing creates `absent`, so the missing part is the directory
  // and not the file `X`.
  Environment environment({{"DOSDRIVE_C", dir_.Join("absent")}});
  auto& host = platform::PosixHostFiles();
  EXPECT_EQ(platform::ResolveExisting("C:\\X", environment, {}, host).error,
            DosError::PathNotFound);
  EXPECT_EQ(platform::ResolveForCreate("C:\\X", environment, {}, host).error,
            DosError::PathNotFound);
}

TEST_F(DosPathTest, ExactSpellingWinsThenFirstMatchInByteOrder) {
  // These three names need a host file system that tells case apart; otherwise they would all be
  // one file.
  dir_.WriteFile("case/dir1", "lower");
  dir_.WriteFile("case/Dir1", "capital");
  dir_.WriteFile("case/DIR1", "upper");
  EXPECT_EQ(Existing("C:\\case\\Dir1").hostPath, dir_.Join("case/Dir1"));
  EXPECT_EQ(Existing("C:\\case\\dir1").hostPath, dir_.Join("case/dir1"));
  // "DIR1" < "Dir1" < "dir1" in byte order, whatever order the host lists them in.
  testsupport::FaultyHostFiles host;
  // With the listing reversed, taking the first match as listed could give another file than the
  // first in byte order.
  host.reverseListing = true;
  // `dIR1` equals none of the three exactly. `DIR1` wins because `D` sorts before `d`, and `I`
  // before `i` in `Dir1`.
  EXPECT_EQ(platform::ResolveExisting("C:\\case\\dIR1", environment_, {}, host).hostPath,
            dir_.Join("case/DIR1"));
  EXPECT_EQ(platform::ResolveForCreate("C:\\case\\diR1", environment_, {}, host).hostPath,
            dir_.Join("case/DIR1"));
}

TEST_F(DosPathTest, CreateKeepsAnExistingSpellingOrTakesTheNameAsGiven) {
  EXPECT_EQ(ForCreate("C:\\pcb\\MIXED.TXT").hostPath, dir_.Join("PCB/Mixed.Txt"));
  // The directories take the host's spelling; the new last part keeps the caller's.
  EXPECT_EQ(ForCreate("C:\\pcb\\main\\New.Lst").hostPath, dir_.Join("PCB/MAIN/New.Lst"));
}

TEST_F(DosPathTest, LongNamesAreCutBeforeTheyAreLookedUp) {
  // The part behind character 79 never reaches the file system.
  std::string prefix = "C:\\PCB\\MAIN\\";
  // The limit covers the whole name, drive and directories included. The prefix has 12 characters,
  // so 67 letters fill it to 79 and everything from `.BAK` on is cut.
  std::string stem(79 - prefix.size(), 'L');
  dir_.WriteFile("PCB/MAIN/" + stem, "long");
  platform::ResolvedName resolved = Existing(prefix + stem + ".BAK and more");
  EXPECT_EQ(resolved.error, DosError::None);
  EXPECT_EQ(resolved.hostPath, dir_.Join("PCB/MAIN/" + stem));
}

}  // namespace

// A name stays on its drive: `..` inside it goes back a directory as on DOS, and one that
// would climb above the drive's root is a missing path, also through a link on the way.
TEST_F(DosPathTest, DotsWorkInsideTheDriveAndNeverClimbAboveItsRoot) {
  // This file really exists beside the drive's root, so a name that climbed out would find it
  // instead of failing.
  dir_.WriteFile("outside/DIR1", "not of the board");
  ASSERT_EQ(::symlink(dir_.Join("outside").c_str(), dir_.Join("PCB/MAIN/LINK").c_str()), 0);
  // Unlike the fixture's mapping, the root here is `PCB`, which leaves room above it inside the
  // temporary folder.
  Environment drive({{"DOSDRIVE_C", dir_.Join("PCB")}});
  auto& host = platform::PosixHostFiles();
  static constexpr struct {
    const char* name;
    const char* path;  // under the temporary folder; nullptr: PathNotFound
  } kCases[] = {
      {"C:\\.\\MAIN\\.\\DIR1", "PCB/MAIN/DIR1"},
      {"C:\\MAIN\\..\\MAIN\\DIR1", "PCB/MAIN/DIR1"},
      {"C:\\MAIN\\LINK\\..\\DIR1", "PCB/MAIN/DIR1"},  // back where the name came from
      {"C:MAIN\\..\\MIXED.TXT", "PCB/Mixed.Txt"},
      {"C:\\MAIN\\.", "PCB/MAIN"},  // a directory, which opening then refuses
      {"C:\\..\\outside\\DIR1", nullptr},
      {"C:..\\outside\\DIR1", nullptr},
      {"C:\\MAIN\\..\\..\\outside\\DIR1", nullptr},
      {"C:\\.\\..\\PCB\\MAIN\\DIR1", nullptr},
      {"C:\\..", nullptr},
      {"C:\\MAIN\\..\\..", nullptr},
      // A missing directory before the `..` is missing, as on DOS.
      {"C:\\NODIR\\..\\MIXED.TXT", nullptr},
  };
  // In `C:\MAIN\..\..\outside\DIR1` the first `..` returns to the root and the second would leave
  // it, so both resolvers refuse. `C:\.\..\PCB\MAIN\DIR1` is refused too, although it would end
  // inside the drive again. For `LINK\..`, following the link would lead to the temporary folder,
  // not to `MAIN`.
  for (const auto& c : kCases) {
    const platform::ResolvedName existing = platform::ResolveExisting(c.name, drive, {}, host);
    const platform::ResolvedName create = platform::ResolveForCreate(c.name, drive, {}, host);
    if (c.path == nullptr) {
      EXPECT_EQ(existing.error, DosError::PathNotFound) << c.name << " " << existing.hostPath;
      EXPECT_EQ(create.error, DosError::PathNotFound) << c.name << " " << create.hostPath;
    } else {
      EXPECT_EQ(existing.error, DosError::None) << c.name;
      // Both sides are normalized as text, without asking the file system, so a leftover `.` does
      // not make equal paths differ.
      EXPECT_EQ(std::filesystem::path(existing.hostPath).lexically_normal(),
                std::filesystem::path(dir_.Join(c.path)).lexically_normal())
          << c.name;
      EXPECT_EQ(create.error, DosError::None) << c.name;
    }
  }
  // A name without a drive is a host path: its `..` goes where the host's goes.
  EXPECT_EQ(Existing("..\\..\\outside\\DIR1", dir_.Join("PCB/MAIN")).error, DosError::None);
}
