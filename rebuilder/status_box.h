// TALVEN's status box on the text screen: its fixed lines (code page 437, 77 characters
// each), the texts shown in it, and the writers of its rows. Everything is written
// through the console in the colours in force.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pcscreen/console.h"
#include "rebuilder/line_layout.h"

namespace rebuilder {

namespace cp437 {
inline constexpr char kLightDownRight = '\xDA';      // ┌
inline constexpr char kLightHorizontal = '\xC4';     // ─
inline constexpr char kLightDownLeft = '\xBF';       // ┐
inline constexpr char kLightVerticalRight = '\xC3';  // ├
inline constexpr char kLightVerticalLeft = '\xB4';   // ┤
inline constexpr char kLightUpRight = '\xC0';        // └
inline constexpr char kLightUpLeft = '\xD9';         // ┘
}  // namespace cp437

inline constexpr FixedLine kStatusTopBorder = FixedLine()
                                                  .Put(cp437::kLightDownRight)
                                                  .Repeat(cp437::kLightHorizontal, 75)
                                                  .Put(cp437::kLightDownLeft);
inline constexpr FixedLine kStatusTitleLine = FixedLine()
                                                  .Put(cp437::kVertical)
                                                  .Repeat(' ', 31)
                                                  .Add("Orvendale")
                                                  .Repeat(' ', 35)
                                                  .Put(cp437::kVertical);
inline constexpr FixedLine kStatusSeparator = FixedLine()
                                                  .Put(cp437::kLightVerticalRight)
                                                  .Repeat(cp437::kLightHorizontal, 75)
                                                  .Put(cp437::kLightVerticalLeft);
inline constexpr FixedLine kStatusBlankLine =
    FixedLine().Put(cp437::kVertical).Repeat(' ', 75).Put(cp437::kVertical);
inline constexpr FixedLine kStatusBottomBorder = FixedLine()
                                                     .Put(cp437::kLightUpRight)
                                                     .Repeat(cp437::kLightHorizontal, 75)
                                                     .Put(cp437::kLightUpLeft);
// Clears the left part of row 8 before a pass names itself there.
inline constexpr FixedLine kStatusShortClearer = FixedLine().Put(cp437::kVertical).Repeat(' ', 34);

static_assert(kStatusTopBorder.Length() == 77 && kStatusTitleLine.Length() == 77);
static_assert(kStatusSeparator.Length() == 77 && kStatusBlankLine.Length() == 77);
static_assert(kStatusBottomBorder.Length() == 77 && kStatusShortClearer.Length() == 35);

// Colours of the box and of the closing reminder.
inline constexpr int kBoxForeground = 14;      // yellow
inline constexpr int kBoxBackground = 6;       // brown
inline constexpr int kReminderForeground = 4;  // red
inline constexpr int kReminderBackground = 0;  // black

// Rows of the box that change during the run.
inline constexpr int kConferenceRow = 4;
inline constexpr int kAreaRow = 6;
inline constexpr int kProgressRow = 8;
inline constexpr int kProgressColumn = 50;
inline constexpr int kReminderRow = 12;
inline constexpr int kFinalCursorRow = 14;

inline constexpr std::string_view kProcessingText = "\xB3                  Processing the ";
inline constexpr std::string_view kConferenceSuffix = " Conference";
inline constexpr std::string_view kWorkingOnText = "\xB3  Working on ";
inline constexpr std::string_view kTotalBytesText = "\xB3  Total Bytes = ";
inline constexpr std::string_view kTotalFilesText = "\xB3  Total Files = ";
inline constexpr std::string_view kReminderText =
    "Remember to use SORVIK.EXE before using Shelvex!";

inline constexpr std::string_view kReadingLineStart = "Reading Line 0   ";
inline constexpr std::string_view kReadingLine = "Reading Line ";
inline constexpr std::string_view kCreatingStatistics = "\xB3  Creating Statistics";
// The small "l" is how this pass has always announced itself.
inline constexpr std::string_view kWritingLineStart = "Writing line 0    ";
inline constexpr std::string_view kWritingLine = "Writing Line ";
inline constexpr std::string_view kCreatingNewDirFile = "\xB3  Creating new dir file";
inline constexpr std::string_view kWritingMainDirectory = "\xB3  Writing main directory file";

// Goes to (1,row), writes the blank box line as a whole line, goes to (1,row) again and
// writes `first` and `second` joined, then ends the line.
void ShowBoxRow(platform::Console& console, int row, std::string_view first,
                std::string_view second = "", std::string_view third = "",
                std::string_view fourth = "");

// Goes to (50,8) and writes `words` followed by `number` in decimal, then ends the line.
// Called once per listing line, so it composes the text on the stack.
void ShowLineProgress(platform::Console& console, std::string_view words, std::int64_t number);

// The per-line progress of one pass: after every Show(number) the screen is as
// ShowLineProgress(console, words, number) leaves it, and the console's stream has been
// told the same. Within a pass the numbers count up by one and nothing else writes on the
// screen between two calls; then only the digits that changed are put on the screen, a
// byte or two per line, through the console's one fast path (Console::RewriteLine). A
// call that finds things otherwise (the first one, a number that does not follow, the
// cursor or the colours moved, a text that would reach column 80) writes the whole text
// through ShowLineProgress.
class LineProgress {
 public:
  LineProgress(platform::Console& console, std::string_view words);
  void Show(std::int64_t number);

 private:
  static constexpr std::size_t kMaxWords = 44;   // as ShowLineProgress cuts them
  static constexpr std::size_t kMaxDigits = 20;  // a 64-bit number

  platform::Console& console_;
  // The text on the screen: the words, then the digits of number_ when shown_.
  std::array<char, kMaxWords + kMaxDigits> text_{};
  std::size_t wordLength_;
  std::size_t digitCount_ = 0;
  bool plainWords_ = true;  // the words hold no control character
  bool shown_ = false;      // the digits in text_ are on the screen
  std::int64_t number_ = 0;
  int cursorColumn_ = 0;  // where the last call left the cursor, and the colours then
  int cursorRow_ = 0;
  std::uint8_t attr_ = 0;
};

// The per-line progress as the passes show it, at most about once a frame: Show(number)
// only keeps the number, and every so many lines a cheap look at the clock tells whether
// a frame has gone by since the screen last got one; then the screen shows the number
// kept. Settle, and the destructor (also when an error ends the pass), put the last
// number on the screen, so that once a pass is over the screen is as if every number
// had been shown through `progress`.
class PacedLineProgress {
 public:
  // A little less than the view's frame, so that every frame it draws finds a number
  // newer than the last.
  static constexpr std::chrono::nanoseconds kFrame = std::chrono::milliseconds(15);
  // Lines between two looks at the clock: a look costs about what a few lines do.
  static constexpr int kLinesPerLook = 64;

  explicit PacedLineProgress(LineProgress& progress, std::chrono::nanoseconds frame = kFrame);
  ~PacedLineProgress() { Settle(); }
  PacedLineProgress(const PacedLineProgress&) = delete;
  PacedLineProgress& operator=(const PacedLineProgress&) = delete;

  void Show(std::int64_t number) {
    latest_ = number;
    pending_ = true;
    if (--linesToLook_ == 0) Look();
  }
  // Show for a number reached `lines` lines on at once, looked at in place.
  void ShowAfter(std::int64_t number, std::int64_t lines) {
    latest_ = number;
    pending_ = true;
    if ((linesToLook_ -= static_cast<int>(std::min<std::int64_t>(lines, kLinesPerLook))) <= 0)
      Look();
  }
  // Shows the last number kept, if the screen does not show it yet.
  void Settle();

 private:
  void Look();

  LineProgress& progress_;
  std::chrono::nanoseconds frame_;
  std::chrono::steady_clock::time_point shownAt_;
  std::int64_t latest_ = 0;
  bool pending_ = false;
  int linesToLook_ = kLinesPerLook;
};

// Names a pass on row 8: its start text at (50,8), then the short clearer and `name` at
// (1,8), each ending its line.
void ShowPassStart(platform::Console& console, std::string_view startText, std::string_view name);

}  // namespace rebuilder
