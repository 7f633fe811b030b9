// How the numeric parameters are said to be read, and the hint for a conference the
// records file does not hold.
#include "boarddata/board_diagnostics.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/dosfs/text_file.h"
#include "tests/support/board_fixture.h"
#include "tests/support/faulty_host_files.h"
#include "tests/support/memory_dir.h"

namespace {

// Each row gives the typed text and the whole expected note. A note appears where the value used
// differs from what was typed, or where a negative conference leaves no record to read.
TEST(ParameterNote, SaysHowATextThatIsNoPlainNumberWasRead) {
  static const struct {
    const char* text;
    bool conference;
    const char* want;  // "" for no note
  } kCases[] = {
      {"0", true, ""},
      {"12", true, ""},
      {"$1F", true, ""},
      {"-1", false, ""},
      {"", true, "CONF is missing; it is read as 0"},
      {"1O", true, "CONF \"1O\" is not a number; it is read as 0"},
      {"x", false, "UPLOAD \"x\" is not a number; it is read as 0"},
      {"70000", true, "CONF \"70000\" is beyond the range -32768 to 32767; it is read as 4464"},
      {"99999999999", true,
       "CONF \"99999999999\" is out of range (beyond 32 bits); it is read as 0"},
      {"2147483648", false,
       "UPLOAD \"2147483648\" is out of range (beyond 32 bits); it is read as 0"},
      {"2147483647", false,
       "UPLOAD \"2147483647\" is beyond the range -32768 to 32767; it is read as -1"},
      {"9999999999x", true, "CONF \"9999999999x\" is not a number; it is read as 0"},
      {"$10", true, ""},
      {"$FFFF", false,
       "UPLOAD \"$FFFF\" (hexadecimal for 65535) is beyond the range -32768 to 32767; it is read "
       "as -1"},
      {"$100000000", true,
       "CONF \"$100000000\" (hexadecimal, for the $ in front) is out of range (beyond 32 bits); "
       "it is read as 0"},
      {"$1G", true,
       "CONF \"$1G\" (hexadecimal, for the $ in front) is not a number: its digits must be 0 to 9 "
       "and A to F; it is read as 0"},
      {"-$A", true,
       "CONF \"-$A\" (hexadecimal for -10) is below 0: no conference record is read, so the "
       "conference's directory list and main listing have no names"},
      {"-1", true,
       "CONF \"-1\" is below 0: no conference record is read, so the conference's directory "
       "list and main listing have no names"},
  };
  // The values in the notes come from keeping the low 16 bits as a signed number: 70000 - 65536 =
  // 4464, and both 2147483647 and $FFFF end in sixteen one bits, which is -1. Beyond 32 bits the
  // value is 0 instead. The flag matters for "-1": as UPLOAD it gets no note, as CONF it does.
  for (const auto& c : kCases) {
    const auto note =
        boarddata::ParameterNote(c.conference ? "CONF" : "UPLOAD", c.text, c.conference);
    // value_or("") lets "no note" be written as an empty string in the table.
    EXPECT_EQ(note.value_or(""), c.want) << c.text;
  }
}

TEST(DirectoryNote, SaysWherePcboardDatIsLookedForWithoutDir) {
  EXPECT_EQ(boarddata::DirectoryNote("").value_or(""),
            "DIR is missing; PCBoard.dat is looked for as \\PCBoard.dat (give the directory that "
            "holds it, such as C:\\PCB)");
  // With a directory given there is no note, whether or not that directory exists; none is created
  // here.
  EXPECT_FALSE(boarddata::DirectoryNote("C:\\PCB"));
}

// The last number is how many records the file holds, so 3 means conferences 0 to 2, with separate
// wording for 1 and 0. The optional fourth argument is the text as typed, shown when the number
// was given in another notation, as with "$10" for 16.
TEST(MissingConferenceHint, SaysWhichConferencesTheFileHolds) {
  EXPECT_EQ(boarddata::MissingConferenceHint(1, "C:\\PCB\\CNAMES", 1),
            "conference 1 is not in C:\\PCB\\CNAMES, which holds conference 0 only");
  EXPECT_EQ(boarddata::MissingConferenceHint(9, "C:\\PCB\\CNAMES", 3),
            "conference 9 is not in C:\\PCB\\CNAMES, which holds conferences 0 to 2");
  EXPECT_EQ(boarddata::MissingConferenceHint(16, "C:\\PCB\\CNAMES", 3, "$10"),
            "conference 16 (CONF \"$10\", read as hexadecimal) is not in C:\\PCB\\CNAMES, which "
            "holds conferences 0 to 2");
  EXPECT_EQ(boarddata::MissingConferenceHint(0, "C:\\PCB\\CNAMES", 0),
            "conference 0 is not in C:\\PCB\\CNAMES, which holds no conference record");
}

// A header text that lies where the program looks but cannot be opened is said to be
// there, with the reason and its hint, not looked for elsewhere.
TEST(NoteMissingHeaderText, AHeaderTextThatIsThereButCannotBeReadSaysWhy) {
  testsupport::MemoryDir dir("/board");
  dir.WriteFile("AreaHdr.txt", "text\r\n");
  // A second header text in the board's directory is there to tempt a search elsewhere; the last
  // check shows that it is not mentioned.
  dir.WriteFile("PCB/AreaHdr.txt", "another\r\n");
  testsupport::FaultyHostFiles host(dir.files);
  testsupport::TestPlatform test(dir, 25, {}, host);
  // Only the first open fails, with EACCES, so the file exists but cannot be read.
  host.FailAt(testsupport::FileOp::Open, 1, EACCES);
  platform::TextReader reader(test.platform.files);
  // The open has to fail before the note is asked for, because the note reports the reason of that
  // failure.
  ASSERT_NE(reader.Open("AreaHdr.txt"), platform::DosError::None);
  boarddata::NoteHeaderText(nullptr, test.platform, "AreaHdr.txt", "C:\\PCB", "C:\\PCB\\DIR1");
  const std::string& errors = test.platform.diagnostics.Captured();
  // Only the beginning is compared: what follows the open parenthesis is about the user running
  // the test and differs between machines.
  EXPECT_TRUE(errors.starts_with(
      "AreaHdr.txt (/board/AreaHdr.txt): it is left out: open failed: Permission denied\n"
      "hint: /board/AreaHdr.txt is not readable by the user running the program ("))
      << errors;
  EXPECT_EQ(errors.find("where the program does not look"), std::string::npos) << errors;
}

}  // namespace
