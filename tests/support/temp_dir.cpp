/*
 * Gives a test its own folder and whole-file access in it. The TempDir methods resolve a relative
 * name with Join and pass the full path to the free functions or to std::filesystem.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's, so it needs a buffer it can change.
  std::string pattern = (fs::temp_directory_path() / "boardtest-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = made;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Give back write bits that a test took away, so the folder can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // Changing the mode through a link would reach its target, perhaps outside the folder. A
    // directory gets its bits back before the next increment tries to enter it.
    if (!it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string TempDir::Join(std::string_view relative) const {
  return (fs::path(path_) / fs::path(std::string(relative))).string();
}

void TempDir::WriteFile(std::string_view relative, std::string_view bytes) const {
  fs::path p = Join(relative);
  fs::create_directories(p.parent_path());
  WriteWholeFile(p.string(), bytes);
}

std::string TempDir::ReadFile(std::string_view relative) const {
  return ReadWholeFile(Join(relative));
}

bool TempDir::Exists(std::string_view relative) const {
  return FileExists(Join(relative));
}

void TempDir::MakeDirectory(std::string_view relative) const {
  fs::create_directories(Join(relative));
}

void WriteWholeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // ADD_FAILURE marks the test as failed but lets it go on, so the caller gets an empty string.
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& path) {
  std::error_code ignored;
  // Looks at the link itself, so a link whose target is gone still exists here.
  return fs::exists(fs::symlink_status(path, ignored));
}

}  // namespace testsupport
