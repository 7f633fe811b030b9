// LineProgress writes only the digits that change, through the console's fast path, so
// after every call its screen must be cell for cell, cursor included, the screen
// ShowLineProgress gives, and the console's stream must have been told the same.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/pcscreen/console.h"
#include "platform/pcscreen/screen.h"
#include "rebuilder/status_box.h"

namespace {

using platform::Console;
using platform::Screen;

struct Show {
  std::int64_t number;
};
struct MoveCursor {
  int column;
  int row;
};
struct Colours {
  int foreground;
  int background;
};
using Step = std::variant<Show, MoveCursor, Colours>;

// What the console streams (to a terminal view), in order.
class RecordingStream : public platform::ConsoleStream {
 public:
  void StreamText(const std::uint8_t* bytes, std::size_t size) override {
    log.append("[").append(reinterpret_cast<const char*>(bytes), size).append("]");
  }
  void StreamLineEnd() override { log.append("[\r\n]"); }
  void StreamEnded() override { log.push_back('x'); }
  std::string log;
};

// The first differing cell or cursor, for the failure message; empty when equal.
std::string Difference(const Screen& got, const Screen& want) {
  for (int row = 1; row <= want.Rows(); ++row)
    for (int column = 1; column <= Screen::kColumns; ++column)
      if (!(got.At(column, row) == want.At(column, row)))
        return "cell (" + std::to_string(column) + "," + std::to_string(row) + ")";
  if (got.CursorColumn() != want.CursorColumn() || got.CursorRow() != want.CursorRow())
    return "cursor";
  return {};
}

// Runs `steps` on two screens that start as a pass does (the pass's start text on row
// 8), one with LineProgress and one with ShowLineProgress, and compares after each step.
// Unless `cleared`, the screens are not cleared first, so the console streams the text.
void ExpectSameScreens(std::string_view words, const std::vector<Step>& steps,
                       bool cleared = true) {
  Screen got(25), want(25);
  RecordingStream gotStream, wantStream;
  Console gotConsole(got), wantConsole(want);
  gotConsole.Show(nullptr, &gotStream);
  wantConsole.Show(nullptr, &wantStream);
  for (Console* console : {&gotConsole, &wantConsole}) {
    console->TextColor(rebuilder::kBoxForeground);
    console->TextBackground(rebuilder::kBoxBackground);
    if (cleared) console->ClearScreen();
    rebuilder::ShowPassStart(*console, rebuilder::kReadingLineStart,
                             rebuilder::kCreatingStatistics);
  }
  rebuilder::LineProgress progress(gotConsole, words);
  for (std::size_t n = 0; n < steps.size(); ++n) {
    if (const auto* show = std::get_if<Show>(&steps[n])) {
      progress.Show(show->number);
      rebuilder::ShowLineProgress(wantConsole, words, show->number);
    } else if (const auto* move = std::get_if<MoveCursor>(&steps[n])) {
      gotConsole.GoToXY(move->column, move->row);
      wantConsole.GoToXY(move->column, move->row);
    } else if (const auto* colours = std::get_if<Colours>(&steps[n])) {
      for (Console* console : {&gotConsole, &wantConsole}) {
        console->TextColor(colours->foreground);
        console->TextBackground(colours->background);
      }
    }
    const std::string difference = Difference(got, want);
    ASSERT_TRUE(difference.empty()) << difference << " differs after step " << n;
    ASSERT_EQ(gotStream.log, wantStream.log) << "after step " << n;
  }
}

std::vector<Step> Counting(std::int64_t from, std::int64_t to) {
  std::vector<Step> steps;
  // Counted by the difference, so that `to` may be the largest value.
  for (std::int64_t n = 0; n <= to - from; ++n) steps.push_back(Show{from + n});
  return steps;
}

TEST(LineProgressTest, CountingUpPastEveryNewDigitGivesTheSameScreens) {
  ExpectSameScreens(rebuilder::kReadingLine, Counting(1, 10050));
  ExpectSameScreens(rebuilder::kWritingLine, Counting(99990, 100010));
  // Before the first clear the text is streamed too, the same on both.
  ExpectSameScreens(rebuilder::kReadingLine, Counting(1, 1050), false);
}

TEST(LineProgressTest, NumbersThatDoNotFollowAreWrittenWhole) {
  ExpectSameScreens(rebuilder::kReadingLine,
                    {Show{1}, Show{2}, Show{9}, Show{10}, Show{10}, Show{7}, Show{100}, Show{99},
                     Show{100}, Show{0}, Show{1}, Show{-5}, Show{-4}, Show{1000}});
}

TEST(LineProgressTest, AMovedCursorOrOtherColoursAreNoticed) {
  ExpectSameScreens(rebuilder::kReadingLine,
                    {Show{8}, MoveCursor{60, 8}, Show{9}, Show{10}, Colours{4, 0}, Show{11},
                     Show{12}, MoveCursor{1, 25}, Show{13}, Show{14}});
}

TEST(LineProgressTest, TextsThatReachColumnEightyWrapAsBefore) {
  // 50 + 26 + 4 digits reaches column 80 at 1000; from there on every call goes the
  // whole way and wraps like ShowLineProgress.
  const std::string words(26, 'w');
  ExpectSameScreens(words, Counting(990, 1010));
  const std::string longWords(60, 'x');
  ExpectSameScreens(longWords, Counting(1, 12));
}

TEST(LineProgressTest, TheLargestNumbersGiveTheSameScreens) {
  ExpectSameScreens("", Counting(999999999999999990, 1000000000000000005));
  ExpectSameScreens("", Counting(INT64_MAX - 3, INT64_MAX));
}

// The paced progress puts nothing on the screen between two looks at the clock, and at
// most one number per frame; once it is settled (or destroyed, also by an error), the
// screen and the stream are as if every number had been shown.
class PacedProgress : public testing::Test {
 protected:
  PacedProgress() : got_(25), want_(25), gotConsole_(got_), wantConsole_(want_) {
    gotConsole_.Show(nullptr, &gotStream_);
    wantConsole_.Show(nullptr, &wantStream_);
    for (Console* console : {&gotConsole_, &wantConsole_}) {
      console->ClearScreen();
      rebuilder::ShowPassStart(*console, rebuilder::kReadingLineStart,
                               rebuilder::kCreatingStatistics);
    }
    shownAtStart_ = gotStream_.log;
  }
  // The want screen with `number` shown the usual way.
  void ExpectShown(std::int64_t number) {
    rebuilder::ShowLineProgress(wantConsole_, rebuilder::kReadingLine, number);
    EXPECT_EQ(Difference(got_, want_), "") << number;
    EXPECT_EQ(gotStream_.log, wantStream_.log) << number;
  }
  void ExpectUntouched() {
    EXPECT_EQ(Difference(got_, want_), "");
    EXPECT_EQ(gotStream_.log, shownAtStart_);
  }

  Screen got_, want_;
  RecordingStream gotStream_, wantStream_;
  Console gotConsole_, wantConsole_;
  std::string shownAtStart_;
  rebuilder::LineProgress progress_{gotConsole_, rebuilder::kReadingLine};
};

TEST_F(PacedProgress, ShowsNothingWithinAFrameAndTheLastNumberWhenSettled) {
  {
    rebuilder::PacedLineProgress paced(progress_, std::chrono::hours(1));
    for (std::int64_t n = 1; n <= 10000; ++n) paced.Show(n);
    ExpectUntouched();
    paced.Settle();
    ExpectShown(10000);
    paced.Settle();  // nothing new: nothing is written again
    EXPECT_EQ(gotStream_.log, wantStream_.log);
    paced.Show(10001);
  }
  ExpectShown(10001);  // the destructor settles
}

TEST_F(PacedProgress, AnErrorThatEndsThePassLeavesTheLastNumberShown) {
  try {
    rebuilder::PacedLineProgress paced(progress_, std::chrono::hours(1));
    for (std::int64_t n = 1; n <= 70; ++n) paced.Show(n);
    throw std::runtime_error("read failed");
  } catch (const std::runtime_error&) {
  }
  ExpectShown(70);
}

TEST_F(PacedProgress, ShowsTheNumberWhenTheClockSaysAFrameHasPassed) {
  constexpr int kLook = rebuilder::PacedLineProgress::kLinesPerLook;
  rebuilder::PacedLineProgress paced(progress_, std::chrono::nanoseconds(0));
  for (std::int64_t n = 1; n < kLook; ++n) paced.Show(n);
  ExpectUntouched();
  paced.Show(kLook);
  ExpectShown(kLook);
  for (std::int64_t n = kLook + 1; n <= 3 * kLook; ++n) paced.Show(n);
  ExpectShown(3 * kLook);
}

}  // namespace
