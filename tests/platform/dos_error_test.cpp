/*
 * Pins the small conversions between the host's conventions and those of DOS: errno values become
 * DOS error numbers, an error number with a place becomes a report or an exception, and program
 * arguments become numbered parameters. A last test reads variables from the process environment.
 * Each piece is tested alone, without opening a file, and the larger tests run over tables in
 * which a new case is one more row.
 */
#include "platform/dosfs/dos_error.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/host/environment.h"
#include "platform/process/command_line.h"

namespace {

using platform::DosError;

TEST(DosErrorTest, MapsErrnoToDosNumbers) {
  static constexpr struct {
    int err;
    DosError want;
  } kCases[] = {
      {0, DosError::None},
      {ENOENT, DosError::FileNotFound},
      {ENOTDIR, DosError::PathNotFound},
      {ENAMETOOLONG, DosError::PathNotFound},
      {ELOOP, DosError::PathNotFound},
      {EMFILE, DosError::TooManyOpenFiles},
      {ENFILE, DosError::TooManyOpenFiles},
      {EACCES, DosError::AccessDenied},
      {EPERM, DosError::AccessDenied},
      {EROFS, DosError::AccessDenied},
      {EISDIR, DosError::AccessDenied},
      {ETXTBSY, DosError::AccessDenied},
      {ENOTEMPTY, DosError::AccessDenied},
      {EEXIST, DosError::AccessDenied},
      {EBUSY, DosError::AccessDenied},
      {EBADF, DosError::InvalidHandle},
      // A full disk, a quota or the file-size limit is a failed write in every call.
      {ENOSPC, DosError::DiskWriteError},
      {EDQUOT, DosError::DiskWriteError},
      {EFBIG, DosError::DiskWriteError},
      {EIO, DosError::DiskReadError},  // no DOS counterpart: the fallback
  };
  // The fallback passed here is wanted by the EIO row alone, so an errno that wrongly fell through
  // to it would fail in its own row.
  for (const auto& c : kCases)
    EXPECT_EQ(platform::DosErrorFromErrno(c.err, DosError::DiskReadError), c.want)
        << "errno " << c.err;
  EXPECT_EQ(platform::DosErrorFromErrno(EIO, DosError::DiskWriteError), DosError::DiskWriteError);
  // A full disk ignores the fallback, while EIO above simply returns whichever one it is given.
  EXPECT_EQ(platform::DosErrorFromErrno(ENOSPC, DosError::AccessDenied), DosError::DiskWriteError);
}

TEST(DosErrorTest, TellsAFullDiskFromOtherErrors) {
  for (int err : {ENOSPC, EDQUOT, EFBIG}) EXPECT_TRUE(platform::IsDiskFullErrno(err)) << err;
  // EIO is no full disk, though with a write fallback it ends in the same DiskWriteError as
  // ENOSPC.
  for (int err : {0, EIO, EACCES, ENOENT, EBADF})
    EXPECT_FALSE(platform::IsDiskFullErrno(err)) << err;
}

// The number has three decimal digits and the place is segment and offset, each as four capital
// hex digits with leading zeros: error 2 at 0x0001, 0x0042 reads 002 at 0001:0042.
TEST(DosErrorTest, ReportShowsNumberAndPlace) {
  static constexpr struct {
    DosError number;
    platform::ErrorPlace place;
    const char* want;
  } kCases[] = {
      {DosError::FileNotFound, {0x0001, 0x0042}, "Runtime error 002 at 0001:0042.\r\n"},
      {DosError::DiskWriteError, {0xABCD, 0x00EF}, "Runtime error 101 at ABCD:00EF.\r\n"},
      {DosError::AccessDenied, {0x0000, 0xFFFF}, "Runtime error 005 at 0000:FFFF.\r\n"},
      {DosError::FileNotOpenForOutput, {0x1A2B, 0x0C0D}, "Runtime error 105 at 1A2B:0C0D.\r\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(platform::RunTimeErrorReport(c.number, c.place), c.want);
}

TEST(DosErrorTest, RaisedErrorCarriesNumberAndPlace) {
  try {
    platform::CheckDos(DosError::PathNotFound, {0x0003, 0x0010});
    // Reached only if CheckDos returns instead of throwing.
    FAIL() << "no error raised";
  } catch (const platform::RunTimeError& error) {
    EXPECT_EQ(error.Number(), DosError::PathNotFound);
    EXPECT_EQ(error.Place().segment, 0x0003);
    EXPECT_EQ(error.Place().offset, 0x0010);
    // The same text as the report, but without its closing CR LF.
    EXPECT_STREQ(error.what(), "Runtime error 003 at 0003:0010.");
  }
  EXPECT_NO_THROW(platform::CheckDos(DosError::None, {1, 1}));
}

TEST(CommandLineTest, JoinsAndSplitsAtBlanksAndControlBytes) {
  // The control-byte case is written as several literals because a hex escape takes in every hex
  // digit after it: \x01 followed directly by c would be read as \x01c.
  static const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> want;
  } kCases[] = {
      {{}, {}},
      {{"C:\\PCB\\", "3", "1"}, {"C:\\PCB\\", "3", "1"}},
      // One argument with blanks in it is several parameters: DOS has no quoting.
      {{"a b", "c"}, {"a", "b", "c"}},
      {{"a\tb\x01"
        "c\x1F"
        "d"},
       {"a", "b", "c", "d"}},
      {{"", "  x  ", ""}, {"x"}},
      // Bytes above 127 are ordinary characters.
      {{"\xB3\xFF"}, {"\xB3\xFF"}},
      {{"\"quoted", "text\""}, {"\"quoted", "text\""}},
  };
  for (const auto& c : kCases) {
    platform::CommandLine line(c.arguments);
    // The count must match before single parameters are compared; an argument that is empty or all
    // blanks adds none.
    ASSERT_EQ(line.Count(), static_cast<int>(c.want.size())) << testing::PrintToString(c.arguments);
    // Parameters are numbered from 1, so want[0] is parameter 1.
    for (std::size_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(line.Parameter(static_cast<int>(i) + 1), c.want[i]);
  }
}

TEST(CommandLineTest, MissingParametersAreEmpty) {
  platform::CommandLine line(std::vector<std::string>{"one"});
  EXPECT_EQ(line.Parameter(1), "one");
  EXPECT_EQ(line.Parameter(2), "");
  EXPECT_EQ(line.Parameter(3), "");
  // Number 0 is empty like one past the end; it does not give a program name.
  EXPECT_EQ(line.Parameter(0), "");
  EXPECT_EQ(platform::CommandLine().Parameter(1), "");
}

TEST(EnvironmentTest, ReadsTheProcessEnvironment) {
  ::setenv("PLATFORM_TEST_VARIABLE", "a=b", 1);
  ::setenv("PLATFORM_TEST_EMPTY", "", 1);
  platform::Environment environment = platform::Environment::FromProcess();
  EXPECT_EQ(environment.Get("PLATFORM_TEST_VARIABLE"), "a=b");
  // A variable set to nothing gives an empty string and one that is not set gives nullopt, so a
  // caller can tell them apart.
  EXPECT_EQ(environment.Get("PLATFORM_TEST_EMPTY"), "");
  EXPECT_EQ(environment.Get("PLATFORM_TEST_NOT_SET_ANYWHERE"), std::nullopt);
}

}  // namespace
