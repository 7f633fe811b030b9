/*
 * Checks how a terminal type becomes a decision on drawing, in two steps that are tested apart.
 * LookUpTerminal turns a type's name into capabilities, or nothing when there is no entry, and
 * SetupFor combines these with the values of TERM, NO_COLOR and COLORTERM into whether to draw, at
 * which colour depth and with what notice. SetupFor gets all its input as arguments, so its table
 * needs no terminal and no environment. The lookups do read a terminal database, and the last test
 * points TERMINFO at a private one for a while.
 */
#include "platform/terminal/terminal_database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace platform {
namespace {

// What the terminal database answers for a few common types (see LookUpTerminal below).
constexpr TerminalCapabilities kVt100{true, 0, false};
constexpr TerminalCapabilities kXterm{true, 8, false};
constexpr TerminalCapabilities kXterm256{true, 256, false};
// 0x1000000 is 256 * 256 * 256, a colour for each 24-bit value.
constexpr TerminalCapabilities kDirect{true, 0x1000000, true};
constexpr TerminalCapabilities kDumb{false, 0, false};
constexpr TerminalCapabilities kColourPrinter{false, 8, false};  // colours, no cursor address

// The quotes keep an empty value apart from an unset one in the messages, since the two are
// separate cases in the table.
std::string Show(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : std::string("unset");
}

TEST(TerminalSetup, FromWhatTheDatabaseSaysOfTerm) {
  const std::optional<std::string> unset;
  const std::optional<TerminalCapabilities> noEntry;
  // Expected for an empty TERM as well as for an unset one.
  const std::string kNotSet = "TERM is not set: the screen is drawn without colours";
  const std::string kUnknown =
      "unknown terminal type \"nosuchterm\" (TERM, no entry in the terminal database): the "
      "screen is drawn without colours";
  static const struct {
    std::optional<std::string> term;
    // Having no entry is not the same as an entry without abilities: "nosuchterm" without one is
    // still drawn, with a notice, while kDumb is not drawn at all.
    std::optional<TerminalCapabilities> capabilities;
    std::optional<std::string> noColor;
    std::optional<std::string> colorTerm;
    TerminalSetup want;
  } kCases[] = {
      // The box without colours where the terminal has none, or none is known.
      {"vt100", kVt100, unset, unset, {true, ColourDepth::None, ""}},
      {"vt100", kVt100, unset, "truecolor", {true, ColourDepth::None, ""}},
      {unset, noEntry, unset, unset, {true, ColourDepth::None, kNotSet}},
      {"", noEntry, unset, "truecolor", {true, ColourDepth::None, kNotSet}},
      {"nosuchterm", noEntry, unset, "truecolor", {true, ColourDepth::None, kUnknown}},
      // Colours as the entry says, 24-bit also where COLORTERM says so.
      {"xterm", kXterm, unset, unset, {true, ColourDepth::Ansi16, ""}},
      {"xterm", kXterm, unset, "truecolor", {true, ColourDepth::TrueColour, ""}},
      {"xterm", kXterm, unset, "24BIT", {true, ColourDepth::TrueColour, ""}},
      {"xterm", kXterm, unset, "yes", {true, ColourDepth::Ansi16, ""}},
      {"xterm-256color", kXterm256, unset, unset, {true, ColourDepth::Palette256, ""}},
      {"xterm-256color", kXterm256, unset, "", {true, ColourDepth::Palette256, ""}},
      {"xterm-direct", kDirect, unset, unset, {true, ColourDepth::TrueColour, ""}},
      // NO_COLOR, when it has a value.
      {"xterm-256color", kXterm256, "1", "truecolor", {true, ColourDepth::None, ""}},
      {"xterm", kXterm, "", unset, {true, ColourDepth::Ansi16, ""}},
      // No cursor address: nothing drawn, whatever else is said.
      {"dumb", kDumb, unset, "truecolor", {false, ColourDepth::None, ""}},
      {"dumb", noEntry, unset, unset, {false, ColourDepth::None, ""}},
      {"printer", kColourPrinter, unset, unset, {false, ColourDepth::None, ""}},
  };
  for (const auto& c : kCases) {
    // Two rows traced: xterm has 8 colours and gives Ansi16, but COLORTERM "24BIT" raises it to
    // TrueColour, in either letter case. The vt100 has 0 colours, and "truecolor" leaves it at
    // None.
    const TerminalSetup setup = SetupFor(c.term, c.capabilities, c.noColor, c.colorTerm);
    const std::string context =
        "TERM=" + Show(c.term) + " NO_COLOR=" + Show(c.noColor) + " COLORTERM=" + Show(c.colorTerm);
    EXPECT_EQ(setup.draws, c.want.draws) << context;
    EXPECT_EQ(setup.depth, c.want.depth) << context;
    EXPECT_EQ(setup.notice, c.want.notice) << context;
  }
}

TEST(TerminalDatabase, AnswersForTheCommonTypes) {
  static const struct {
    const char* term;
    std::optional<TerminalCapabilities> want;
  } kCases[] = {
      {"vt100", kVt100},
      {"xterm", kXterm},
      {"xterm-256color", kXterm256},
      {"dumb", kDumb},
      {"nosuchterm-at-all", std::nullopt},
  };
  // Compared as optionals, so an unknown type must give no value at all, not capabilities that are
  // all off.
  for (const auto& c : kCases) EXPECT_EQ(LookUpTerminal(c.term), c.want) << c.term;
}

TEST(TerminalDatabase, ReadsTheDirectColourFlags) {
  const std::string tic = testsupport::FindProgram("tic");
  if (tic.empty()) GTEST_SKIP() << "tic is not installed";
  // Two entries of a private database, compiled by tic: one with the RGB flag, one with
  // the Tc flag, both on top of a 256-colour terminal.
  testsupport::TempDir dir;
  dir.WriteFile("entries",
                "board-rgb|direct colour by RGB,\n"
                "\tRGB, colors#256, cup=\\E[%i%p1%d;%p2%dH,\n"
                "board-tc|direct colour by Tc,\n"
                "\tTc, colors#256, cup=\\E[%i%p1%d;%p2%dH,\n"
                "board-plain|no direct colour,\n"
                "\tcolors#256, cup=\\E[%i%p1%d;%p2%dH,\n");
  testsupport::ChildOptions options;
  options.program = tic;
  // The -x makes tic keep capabilities it doesn't know as standard, such as Tc, without which that
  // flag would be lost. The -o sends the compiled entries to the private directory.
  options.arguments = {"-x", "-o", dir.Join("terminfo"), dir.Join("entries")};
  const testsupport::ChildRun run = testsupport::RunChild(options);
  ASSERT_TRUE(run.end.exited && run.end.exitCode == 0) << run.output;

  const char* saved = std::getenv("TERMINFO");
  // Copied into a string because setenv may invalidate the pointer getenv gave. Unset is
  // remembered apart from empty, so that the variable can be put back as it was.
  const std::optional<std::string> before =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("TERMINFO", dir.Join("terminfo").c_str(), 1);
  // All three lookups are done before TERMINFO is restored, and the checks come after it, so a
  // failed check can't leave the variable changed for other tests.
  const std::optional<TerminalCapabilities> rgb = LookUpTerminal("board-rgb");
  const std::optional<TerminalCapabilities> tc = LookUpTerminal("board-tc");
  const std::optional<TerminalCapabilities> plain = LookUpTerminal("board-plain");
  if (before)
    ::setenv("TERMINFO", before->c_str(), 1);
  else
    ::unsetenv("TERMINFO");
  // The flag sets only the direct colour field; the count stays at the entry's 256.
  EXPECT_EQ(rgb, (TerminalCapabilities{true, 256, true}));
  EXPECT_EQ(tc, (TerminalCapabilities{true, 256, true}));
  // The control: the same entry without either flag, so the flag alone makes the difference.
  EXPECT_EQ(plain, (TerminalCapabilities{true, 256, false}));
}

}  // namespace
}  // namespace platform
