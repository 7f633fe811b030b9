#include "viewer/html_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/support/memory_dir.h"
#include "tests/support/temp_dir.h"
#include "viewer/view_command.h"

namespace viewer {
namespace {

TEST(HtmlPage, EscapesTheCharactersHtmlGivesAMeaningTo) {
  constexpr struct {
    const char* in;
    const char* want;
  } kCases[] = {
      {"a<b", "a&lt;b"},
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it&#39;s"},
      {"x>y", "x&gt;y"},
      {"&lt;", "&amp;lt;"},  // an entity in the text is text
      {"\xE2\x95\x90 box", "\xE2\x95\x90 box"},
  };
  for (const auto& c : kCases) {
    std::string out;
    AppendHtmlEscaped(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(HtmlPage, MakesHostNamesValidUtf8) {
  EXPECT_EQ(SanitisedUtf8("dir\xC3\xA4.lst"), "dir\xC3\xA4.lst");
  EXPECT_EQ(SanitisedUtf8("a\xFF"
                          "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(SanitisedUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong "/"
  EXPECT_EQ(SanitisedUtf8("\xE2\x95"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // cut short
}

// The body of the one listing block of the page made from `bytes`.
std::string ListingBlock(std::string_view bytes) {
  testsupport::MemoryDir dir;
  dir.WriteFile("DIR1", bytes);
  platform::DosFiles files(dir.files, platform::Environment{});
  platform::CapturedOutput out;
  std::ostringstream errors;
  EXPECT_EQ(RunViewer({"--html", dir.Join("DIR1")}, {}, files, out, true, errors), 0);
  const std::string open = "<pre class=\"listing\" data-file=\"DIR1\">\n";
  const std::size_t begin = out.text.find(open);
  const std::size_t end = out.text.find("</pre>");
  if (begin == std::string::npos || end == std::string::npos) {
    ADD_FAILURE() << "no listing block in:\n" << out.text;
    return {};
  }
  return out.text.substr(begin + open.size(), end - begin - open.size());
}

TEST(HtmlPage, ListingTextIsEscapedInColourSpans) {
  EXPECT_EQ(ListingBlock("@X0Ca<b & \"c\"\r\nplain 'q'\r\n"),
            "<span class=\"f12\">a&lt;b &amp; &quot;c&quot;</span>\n"
            "plain &#39;q&#39;\n");
}

TEST(HtmlPage, BackgroundsGetAClassAndBlinkIsIgnored) {
  EXPECT_EQ(ListingBlock("@X1EA@X9EB@X0EC\r\n"),
            "<span class=\"f14 b1\">AB</span><span class=\"f14\">C</span>\n");
}

TEST(HtmlPage, KeepsAnEmptyFirstLine) {
  // The parser drops one line feed right after <pre>, so the block must begin with one.
  EXPECT_EQ(ListingBlock("\r\ntext\r\n"), "\ntext\n");
}

std::string ReadGolden(const std::string& name) {
  return testsupport::ReadWholeFile(std::string(VIEWER_GOLDEN_DIR) + "/" + name);
}

// The first line where two texts differ, for a readable failure.
std::string FirstDifference(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool moreA = static_cast<bool>(std::getline(a, la));
    const bool moreB = static_cast<bool>(std::getline(b, lb));
    if (!moreA && !moreB) return "texts differ only in their last line end";
    if (la != lb || moreA != moreB) {
      return "line " + std::to_string(line) + ":\n  got:  " + (moreA ? la : "(end)") +
             "\n  want: " + (moreB ? lb : "(end)");
    }
  }
}

TEST(HtmlPage, NamesEachBlockWhenThereAreSeveral) {
  testsupport::MemoryDir dir;
  dir.WriteFile("DIR1", "first\r\n");
  dir.WriteFile("a&b", "second\r\n");
  platform::DosFiles files(dir.files, platform::Environment{});
  platform::CapturedOutput out;
  std::ostringstream errors;
  ASSERT_EQ(RunViewer({"--html", dir.Join("DIR1"), dir.Join("a&b")}, {}, files, out, false, errors),
            0);
  // The heading is the path as given; the block keeps the base name.
  EXPECT_NE(out.text.find("<h2 class=\"file\">" + dir.Join("DIR1") +
                          "</h2>\n"
                          "<pre class=\"listing\" data-file=\"DIR1\">\nfirst\n</pre>\n"
                          "<h2 class=\"file\">" +
                          dir.Join("a&amp;b") +
                          "</h2>\n"
                          "<pre class=\"listing\" data-file=\"a&amp;b\">\nsecond\n</pre>\n"),
            std::string::npos)
      << out.text;
  EXPECT_NE(out.text.find("h2.file {"), std::string::npos);
  // One file: no heading (the golden page below shows the whole of such a page).
  platform::CapturedOutput single;
  ASSERT_EQ(RunViewer({"--html", dir.Join("DIR1")}, {}, files, single, false, errors), 0);
  EXPECT_EQ(single.text.find("h2"), std::string::npos);
}

// The page of a rebuilt header block, byte for byte. Set VIEWER_UPDATE_GOLDEN=1 to
// write the page anew after a deliberate change, and read the difference before
// committing it.
TEST(HtmlPage, MatchesTheGoldenPageOfAHeaderBlock) {
  platform::DosFiles files(platform::PosixHostFiles(), platform::Environment{});
  platform::CapturedOutput out;
  std::ostringstream errors;
  ASSERT_EQ(RunViewer({"--html", std::string(VIEWER_GOLDEN_DIR) + "/header_block.lst"}, {}, files,
                      out, false, errors),
            0)
      << errors.str();
  const std::string goldenPath = std::string(VIEWER_GOLDEN_DIR) + "/header_block.html";
  if (std::getenv("VIEWER_UPDATE_GOLDEN") != nullptr) {
    testsupport::WriteWholeFile(goldenPath, out.text);
  }
  const std::string want = ReadGolden("header_block.html");
  EXPECT_TRUE(out.text == want) << FirstDifference(out.text, want);
}

}  // namespace
}  // namespace viewer
