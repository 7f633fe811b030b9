// What the fuzz targets share: a scratch folder of their own in memory, a host file layer
// that keeps every name inside it (so a fuzzed path can name no other file) and cuts
// reads short, a platform on an in-memory screen, the straightforward models
// the targets compare the code with, and the way a broken invariant ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host_files.h"
#include "platform/host/testing/memory_host_files.h"
#include "platform/pcscreen/bios_video.h"
#include "platform/pcscreen/screen.h"
#include "platform/process/program.h"
#include "platform/process/standard_output.h"

namespace fuzzing {

// Reports the broken invariant and aborts, which libFuzzer takes as a crash.
[[noreturn]] void Broken(std::string_view what, std::string_view detail = {});
inline void Require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (!holds) Broken(what, detail);
}

// The process's scratch folder, a folder of files in memory; Clear() empties it for the
// next input.
class Scratch {
 public:
  static Scratch& Get();
  const std::string& Path() const { return path_; }
  std::string Join(std::string_view name) const { return path_ + "/" + std::string(name); }
  void Clear();
  void Write(std::string_view name, std::string_view bytes);
  // The file's bytes; `exists` tells whether it is there.
  std::string Read(std::string_view name, bool* exists = nullptr) const;
  platform::MemoryHostFiles& Files() { return files_; }

 private:
  Scratch();
  std::string path_;
  platform::MemoryHostFiles files_;
};

// The scratch files, confined to one folder of them: every other path does not exist.
// Each read brings at most `readChunk` bytes, so the block boundaries fall everywhere.
class ConfinedFiles : public platform::HostFilesWrapper {
 public:
  explicit ConfinedFiles(std::string root)
      : HostFilesWrapper(Scratch::Get().Files()), root_(std::move(root)) {}
  std::size_t readChunk = static_cast<std::size_t>(-1);

  [[nodiscard]] int Open(const std::string& path, platform::OpenAccess access, int* fd) override;
  [[nodiscard]] int Create(const std::string& path, int* fd) override;
  [[nodiscard]] int OpenNoFollow(const std::string& path, int* fd,
                                 platform::HostFileStatus* status) override;
  [[nodiscard]] int Read(int fd, void* buffer, std::size_t size, std::size_t* got) override;
  // A copy brings at most `readChunk` bytes a call too.
  [[nodiscard]] int CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                              std::size_t* copied) override;
  [[nodiscard]] int SyncDirectory(const std::string& directory) override;
  [[nodiscard]] int Erase(const std::string& path) override;
  [[nodiscard]] int Status(const std::string& path, platform::HostFileStatus* status) override;
  [[nodiscard]] int ListDirectory(const std::string& directory,
                                  std::vector<std::string>* names) override;
  // The calls on names in an open directory reach only directories inside the folder.
  [[nodiscard]] int OpenDirectory(const std::string& path, int* directory) override;

 private:
  bool Inside(const std::string& path) const;
  std::string root_;
};

// A platform on an in-memory screen of 25 rows; drive C: and the current directory are
// the scratch folder; standard output is captured.
struct FuzzPlatform {
  explicit FuzzPlatform(platform::HostFiles& host);
  platform::Screen screen{25};
  platform::BiosVideo bios{screen};
  platform::CapturedOutput output;
  platform::Platform platform;
};

// The line model, straightforwardly: the text ends at its first 1Ah; a CR ends a line
// and takes an LF right after it; an LF elsewhere is an ordinary byte; a line exists
// when a byte is left where it starts.
std::vector<std::string> ModelLines(std::string_view bytes);

// Blanks removed at both ends.
std::string_view Trim(std::string_view text);

// The number rule, straightforwardly: leading blanks, a sign, '$' for hexadecimal,
// digits to the end, the 32-bit limits; `ok` false when the rule fails.
std::int32_t ModelTextToLong(std::string_view text, bool* ok);

// The size field's value by the model: columns 15 to 21 (missing ones blank), trimmed,
// read by the number rule.
std::int32_t ModelSizeValue(std::string_view line);

// The lines from the first one whose size value is not 0 on, each ended by CR LF.
std::string ModelFromFirstEntry(std::string_view listing);

}  // namespace fuzzing
