// A folder of files in memory, with the helpers of TempDir, for tests that need no real
// file system: hand `files` (or a FaultyHostFiles over it) to the code under test. The
// default path is one no real folder has, so a helper that reaches for the real file
// system by mistake (ReadWholeFile(dir.Join(...)), say) fails instead of reading files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/host/testing/memory_host_files.h"

namespace testsupport {

class MemoryDir {
 public:
  explicit MemoryDir(std::string path = "/memory") : path_(std::move(path)) {
    files.AddDirectory(path_);
  }

  const std::string& Path() const { return path_; }
  std::string Join(std::string_view relative) const { return path_ + "/" + std::string(relative); }
  // Missing directories are made.
  void WriteFile(std::string_view relative, std::string_view bytes) {
    files.AddFile(Join(relative), bytes);
  }
  // Fails the test when the file is missing.
  std::string ReadFile(std::string_view relative) const {
    std::optional<std::string> bytes = files.FileBytes(Join(relative));
    EXPECT_TRUE(bytes.has_value()) << "no file " << Join(relative);
    return bytes.value_or(std::string());
  }
  bool Exists(std::string_view relative) const { return files.Exists(Join(relative)); }
  void MakeDirectory(std::string_view relative) { files.AddDirectory(Join(relative)); }

  platform::MemoryHostFiles files;

 private:
  std::string path_;
};

}  // namespace testsupport
