// The names of the programs' new files: unique beside their file, and recognised exactly
// by the clean-up, which must never take a board file for one.
#include "platform/replacement_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ReplacementNames, NewNamesLieBesideTheirFileAndDiffer) {
  const std::string first = platform::NewNameBeside("/pcb/main/DIR1");
  const std::string second = platform::NewNameBeside("/pcb/main/DIR1");
  EXPECT_NE(first, second);
  EXPECT_EQ(platform::HostDirectoryOf(first), "/pcb/main");
  EXPECT_TRUE(platform::IsNewNameOf(platform::HostFileNameOf(first), "DIR1"));
  EXPECT_EQ(platform::ReadyNameBeside("/pcb/main/DIR1"), "/pcb/main/.DIR1.lstready");
  EXPECT_EQ(platform::NewNameBeside("DIR1").find('/'), std::string::npos);
}

TEST(ReplacementNames, TheCleanUpRecognisesItsOwnNamesOnly) {
  static constexpr struct {
    const char* entry;
    const char* base;
    bool isNew;
    bool isReady;
  } kCases[] = {
      {".DIR1.4242-7.lstnew", "DIR1", true, false},
      {".dir1.4242-7.lstnew", "DIR1", true, false},  // the base in other letter case
      {".DIR1.old.1-1.lstnew", "DIR1.old", true, false},
      {".DIR1.lstready", "DIR1", false, true},
      {".DIR10.4242-7.lstnew", "DIR1", false, false},  // another listing's
      {".DIR10.lstready", "DIR1", false, false},
      {".DIR1.old.1-1.lstnew", "DIR1", false, false},  // the backup's, not the listing's
      {".DIR1.4242.lstnew", "DIR1", false, false},     // no counter
      {".DIR1.42x2-7.lstnew", "DIR1", false, false},
      {".DIR1.4242-7.lstne", "DIR1", false, false},
      {"DIR1.4242-7.lstnew", "DIR1", false, false},  // no leading dot
      {"DIR1", "DIR1", false, false},
      {"DIR1.old", "DIR1", false, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(platform::IsNewNameOf(c.entry, c.base), c.isNew) << c.entry << " / " << c.base;
    EXPECT_EQ(platform::IsReadyNameOf(c.entry, c.base), c.isReady) << c.entry << " / " << c.base;
  }
}

}  // namespace
