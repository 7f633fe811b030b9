// A fresh directory under the system's temporary folder, removed with everything in it
// when the object goes; small helpers to write and read whole files in it.
#pragma once

#include <string>
#include <string_view>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // `relative` may hold slashes; missing directories are made.
  std::string Join(std::string_view relative) const;
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  std::string ReadFile(std::string_view relative) const;  // fails the test when missing
  bool Exists(std::string_view relative) const;
  void MakeDirectory(std::string_view relative) const;

 private:
  std::string path_;
};

// Whole-file helpers on absolute paths.
void WriteWholeFile(const std::string& path, std::string_view bytes);
std::string ReadWholeFile(const std::string& path);
bool FileExists(const std::string& path);

}  // namespace testsupport
