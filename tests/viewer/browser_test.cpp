// Loads the golden page of a rebuilt header block in headless Chromium and checks what
// the browser parsed (the box lines and texts, each in its colour class) and what it
// drew (the box lines joined from one line to the next, in a screenshot). Skipped when
// no chromium is installed (CI installs it); the browser's run is bounded by a timeout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/png_image.h"
#include "tests/support/strings.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Repeat;

// PCBVIEW_CHROMIUM names the browser; otherwise chromium (or chromium-browser) on PATH.
std::string FindChromium() {
  if (const char* setting = std::getenv("PCBVIEW_CHROMIUM"); setting && *setting) {
    return setting;
  }
  for (const char* name : {"chromium", "chromium-browser"})
    if (std::string found = testsupport::FindProgram(name); !found.empty()) return found;
  return {};
}

// The spans of the dumped page as (class, text with trailing blanks removed).
std::vector<std::pair<std::string, std::string>> Spans(const std::string& dom) {
  std::vector<std::pair<std::string, std::string>> spans;
  static const std::regex kSpan("<span class=\"([^\"]*)\">([^<]*)</span>");
  for (auto it = std::sregex_iterator(dom.begin(), dom.end(), kSpan); it != std::sregex_iterator();
       ++it) {
    std::string text = (*it)[2];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    spans.emplace_back((*it)[1], text);
  }
  return spans;
}

// The options that run Chromium headless with a profile in `dir`.
std::vector<std::string> HeadlessOptions(const testsupport::TempDir& dir) {
  std::vector<std::string> arguments = {"--headless",
                                        "--disable-gpu",
                                        "--no-first-run",
                                        "--disable-background-networking",
                                        "--disable-component-update",
                                        "--disable-sync",
                                        "--hide-scrollbars",
                                        "--user-data-dir=" + dir.Join("profile")};
  // Chromium will not start as root without it; the project's users are not root.
  if (geteuid() == 0) arguments.push_back("--no-sandbox");
  return arguments;
}

// Lit: a pixel of the box's light magenta (#ff55ff), mostly covered by the line; not
// the page's black, nor a row the line only touches.
bool Lit(const testsupport::Pixel& pixel) {
  return pixel.red > 128 || pixel.blue > 128;
}

TEST(ViewerBrowser, BoxLinesJoinFromOneLineToTheNext) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

  testsupport::TempDir dir;
  const std::string page = std::string(VIEWER_GOLDEN_DIR) + "/header_block.html";
  testsupport::ChildOptions options;
  options.program = chromium;
  options.arguments = HeadlessOptions(dir);
  options.arguments.insert(
      options.arguments.end(),
      {"--window-size=820,480", "--screenshot=" + dir.Join("shot.png"), "file://" + page});
  options.outputPath = dir.Join("out");
  options.errorPath = dir.Join("log");
  const testsupport::ChildRun run = testsupport::RunChild(options, std::chrono::seconds(90));
  ASSERT_TRUE(run.end.exited && run.end.exitCode == 0 && dir.Exists("shot.png"))
      << "chromium failed (status " << run.end.Status() << "):\n"
      << (dir.Exists("log") ? dir.ReadFile("log") : "");
  const std::optional<testsupport::PngImage> shot = testsupport::ReadPng(dir.ReadFile("shot.png"));
  ASSERT_TRUE(shot) << "the screenshot is no PNG this test reads";

  // The first box's left edge: the leftmost column with a lit pixel, which the vertical
  // line of its corners and bars runs down.
  int left = -1;
  for (int x = 0; x < shot->width && left < 0; ++x)
    for (int y = 0; y < shot->height; ++y)
      if (Lit(shot->At(x, y))) {
        left = x;
        break;
      }
  ASSERT_GE(left, 0) << "nothing drawn";
  // Down that column the first box's line runs from its top corner through the two bars
  // to its bottom corner: three line boundaries. The box ends where the column stays
  // unlit for more than a few rows (the gap before the next box's corner); within it,
  // no pixel row may be unlit, not even one that is only partly covered.
  int top = 0;
  while (top < shot->height && !Lit(shot->At(left, top))) ++top;
  int bottom = top;
  std::vector<int> unlit;
  std::vector<int> gap;
  for (int y = top; y < shot->height && gap.size() < 8; ++y) {
    if (Lit(shot->At(left, y))) {
      unlit.insert(unlit.end(), gap.begin(), gap.end());
      gap.clear();
      bottom = y;
    } else {
      gap.push_back(y);
    }
  }
  EXPECT_EQ(unlit, std::vector<int>{})
      << "the box's left line (column " << left << ") is broken at these pixel rows";
  // Three lines of a 16-pixel font are 54 pixels or more, and the box is no more.
  EXPECT_GE(bottom - top, 48) << "from row " << top << " to row " << bottom;
  EXPECT_LT(bottom - top, 100) << "from row " << top << " to row " << bottom;
}

TEST(ViewerBrowser, ChromiumParsesTheHeaderBlockPageWithItsColourClasses) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

  testsupport::TempDir dir;
  const std::string page = std::string(VIEWER_GOLDEN_DIR) + "/header_block.html";
  testsupport::ChildOptions options;
  options.program = chromium;
  options.arguments = HeadlessOptions(dir);
  options.arguments.insert(options.arguments.end(), {"--dump-dom", "file://" + page});
  options.outputPath = dir.Join("dom");
  options.errorPath = dir.Join("log");
  const testsupport::ChildRun run = testsupport::RunChild(options, std::chrono::seconds(90));
  ASSERT_TRUE(run.end.exited && run.end.exitCode == 0)
      << "chromium failed (status " << run.end.Status() << "):\n"
      << (dir.Exists("log") ? dir.ReadFile("log") : "");
  const std::string dom = dir.ReadFile("dom");

  ASSERT_NE(dom.find("<pre class=\"listing\" data-file=\"header_block.lst\">"), std::string::npos)
      << dom;
  const std::string h = "\xE2\x95\x90";  // ═
  const std::vector<std::pair<std::string, std::string>> spans = Spans(dom);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"f13", "\xE2\x95\x92" + Repeat(h, 76) + "\xE2\x95\x95"},  // box top
      {"f13", "\xE2\x94\x82"},
      {"f15", "Sample BBS"},
      {"f13", "\xE2\x94\x82"},
      {"f13", "\xE2\x94\x82"},
      {"f15", "Utilities"},
      {"f13", "\xE2\x94\x82"},
      {"f13", "\xE2\x95\x98" + Repeat(h, 76) + "\xE2\x95\x9B"},  // box bottom
      {"f13", "\xE2\x95\x92" + Repeat(h, 76) + "\xE2\x95\x95"},
      {"f13", "\xE2\x94\x82"},
      {"f3", "Total Files: 12                  Total Bytes: 345678"},
      {"f13", "\xE2\x94\x82"},
      {"f13", "\xE2\x95\x9E" + Repeat(h, 12) + "\xE2\x95\xA4" + Repeat(h, 7) + "\xE2\x95\xA4" +
                  Repeat(h, 10) + "\xE2\x95\xA4" + Repeat(h, 44) + "\xE2\x95\xA1"},
      {"f13", "\xE2\x94\x82"},
      {"f12", "File Name"},
      {"f13", "\xE2\x94\x82"},
      {"f12", "Size"},
      {"f13", "\xE2\x94\x82"},
      {"f12", "Date"},
      {"f13", "\xE2\x94\x82"},
      {"f12", "File Description              TALVEN v1.10"},
      {"f13", "\xE2\x94\x82"},
      {"f13", "\xE2\x95\x98" + Repeat(h, 12) + "\xE2\x95\xA7" + Repeat(h, 7) + "\xE2\x95\xA7" +
                  Repeat(h, 10) + "\xE2\x95\xA7" + Repeat(h, 44) + "\xE2\x95\x9B"},
  };
  ASSERT_EQ(spans.size(), want.size()) << dom;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(spans[i], want[i]) << "span " << i;
  }
}

}  // namespace
