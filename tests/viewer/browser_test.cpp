// Loads the golden page of a rebuilt header block in headless Chromium and checks what
// the browser parsed: the box lines and texts, each in its colour class. Skipped when no
// chromium is installed (CI installs it); the browser's run is bounded by a timeout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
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

TEST(ViewerBrowser, ChromiumParsesTheHeaderBlockPageWithItsColourClasses) {
  const std::string chromium = FindChromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed";

  testsupport::TempDir dir;
  const std::string page = std::string(VIEWER_GOLDEN_DIR) + "/header_block.html";
  testsupport::ChildOptions options;
  options.program = chromium;
  options.arguments = {"--headless",
                       "--disable-gpu",
                       "--no-first-run",
                       "--disable-background-networking",
                       "--disable-component-update",
                       "--disable-sync",
                       "--user-data-dir=" + dir.Join("profile")};
  // Chromium will not start as root without it; the project's users are not root.
  if (geteuid() == 0) options.arguments.push_back("--no-sandbox");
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
