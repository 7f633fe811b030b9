/*
 * Gives the fuzz targets a scratch folder, a host file layer that cannot leave it, and small
 * models of the text rules to compare the real code with. A target clears the folder, writes its
 * input files there, runs the code through the confined layer and checks the outcome against a
 * model. The models build on each other: lines are split first, then a size is read from fixed
 * columns, and the first size that is not zero starts the carried text.
 */
#include "fuzz/fuzz_support.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace fuzzing {

// Ends in abort, which libFuzzer reports as a crash, keeping the input that led to it.
void Broken(std::string_view what, std::string_view detail) {
  std::fprintf(stderr, "broken invariant: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::fprintf(stderr, "detail (%zu bytes):", detail.size());
    // In hex because the detail may hold control bytes, and cut at 200 bytes; the count printed
    // before it is the full size. Without the cast a negative char would print as FFFFFF9A instead
    // of 9A.
    for (std::size_t i = 0; i < detail.size() && i < 200; ++i)
      std::fprintf(stderr, " %02X", static_cast<unsigned char>(detail[i]));
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

// ---------------------------------------------------------------------------------------

Scratch& Scratch::Get() {
  // One folder serves every input of the process, so a target has to call Clear first or it sees
  // the files of the input before.
  static Scratch scratch;
  return scratch;
}

Scratch::Scratch() : path_("/scratch") {
  files_.AddDirectory(path_);
}

void Scratch::Clear() {
  files_.RemoveAll(path_);
  files_.AddDirectory(path_);
}

void Scratch::Write(std::string_view name, std::string_view bytes) {
  files_.AddFile(Join(name), bytes);
}

// A missing file and an empty one both give an empty string; only `exists` tells them apart.
std::string Scratch::Read(std::string_view name, bool* exists) const {
  std::optional<std::string> bytes = files_.FileBytes(Join(name));
  if (exists != nullptr) *exists = bytes.has_value();
  return bytes.value_or(std::string());
}

// ---------------------------------------------------------------------------------------

bool ConfinedFiles::Inside(const std::string& path) const {
  // The slash matters: with the root "/scratch", the path "/scratch2/A" is outside.
  if (path != root_ && !path.starts_with(root_ + "/")) return false;
  // No way back up out of the folder.
  return path.find("/..") == std::string::npos;
}

// A path outside the folder is answered like a missing file, and the descriptor is already -1 by
// then.
int ConfinedFiles::Open(const std::string& path, platform::OpenAccess access, int* fd) {
  *fd = -1;
  if (!Inside(path)) return ENOENT;
  return HostFilesWrapper::Open(path, access, fd);
}
int ConfinedFiles::Create(const std::string& path, int* fd) {
  *fd = -1;
  if (!Inside(path)) return ENOENT;
  return HostFilesWrapper::Create(path, fd);
}
int ConfinedFiles::OpenNoFollow(const std::string& path, int* fd,
                                platform::HostFileStatus* status) {
  *fd = -1;
  if (!Inside(path)) return ENOENT;
  return HostFilesWrapper::OpenNoFollow(path, fd, status);
}
// Cuts the request to readChunk, so callers meet short reads in the middle of a file: 512 bytes
// asked with a chunk of 73 bring at most 73.
int ConfinedFiles::Read(int fd, void* buffer, std::size_t size, std::size_t* got) {
  return HostFilesWrapper::Read(fd, buffer, size < readChunk ? size : readChunk, got);
}
int ConfinedFiles::CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                             std::size_t* copied) {
  return HostFilesWrapper::CopyRange(in, offset, out, size < readChunk ? size : readChunk, copied);
}
int ConfinedFiles::SyncDirectory(const std::string& directory) {
  if (!Inside(directory)) return ENOENT;
  return HostFilesWrapper::SyncDirectory(directory);
}
int ConfinedFiles::Erase(const std::string& path) {
  if (!Inside(path)) return ENOENT;
  return HostFilesWrapper::Erase(path);
}
int ConfinedFiles::Status(const std::string& path, platform::HostFileStatus* status) {
  if (!Inside(path)) return ENOENT;
  return HostFilesWrapper::Status(path, status);
}
// Cleared before the check, so a refused call leaves no names from an earlier one.
int ConfinedFiles::ListDirectory(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  if (!Inside(directory)) return ENOENT;
  return HostFilesWrapper::ListDirectory(directory, names);
}
int ConfinedFiles::OpenDirectory(const std::string& path, int* directory) {
  *directory = -1;
  if (!Inside(path)) return ENOENT;
  return HostFilesWrapper::OpenDirectory(path, directory);
}

// ---------------------------------------------------------------------------------------

FuzzPlatform::FuzzPlatform(platform::HostFiles& host)
    : platform(host, platform::Environment({{"DOSDRIVE_C", Scratch::Get().Path()}}), screen, bios,
               output, Scratch::Get().Path()) {}

// ---------------------------------------------------------------------------------------

std::vector<std::string> ModelLines(std::string_view bytes) {
  // The text ends before the first 1Ah, or at the last byte when there is none.
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char byte = bytes[at++];
    // Only a CR ends a line; a line feed without one stays in the line as content. "a\nb\r\rc"
    // gives "a\nb", an empty line and "c".
    if (byte != '\r') {
      line.push_back(byte);
      if (at == bytes.size()) lines.push_back(line);
      continue;
    }
    if (at < bytes.size() && bytes[at] == '\n') ++at;
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// Strips spaces only, no tabs or line ends. The result points into `text`, whose bytes must
// outlive it.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Takes leading spaces, a sign, then decimal digits or "$" and hex digits. Anything else fails, a
// trailing space too, so callers trim first. Failure returns 0, and only `ok` tells it from a real
// zero.
std::int32_t ModelTextToLong(std::string_view text, bool* ok) {
  *ok = false;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  bool hex = false;
  if (at < text.size() && text[at] == '$') {
    hex = true;
    ++at;
  }
  if (at == text.size()) return 0;  // no digit
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
    // Past every limit: the text fails, whatever digits follow.
    if (value > 0xFFFFFFFFull) return 0;
  }
  // Decimal stops at 2147483647 before the sign is applied, so "-2147483648" fails, while hex may
  // fill all 32 bits: "$FFFFFFFF" gives -1.
  if (!hex && value > 2147483647ull) return 0;
  std::uint32_t bits = static_cast<std::uint32_t>(value);
  if (negative) bits = 0u - bits;
  *ok = true;
  return static_cast<std::int32_t>(bits);
}

// The size stands in columns 15 to 21, counted from 1; columns past the line's end stay blank.
// `ok` is not passed on: an unreadable size and a size of 0 both mean no entry.
std::int32_t ModelSizeValue(std::string_view line) {
  std::string field(7, ' ');
  for (std::size_t column = 15; column <= 21; ++column)
    if (column <= line.size()) field[column - 15] = line[column - 1];
  bool ok = false;
  return ModelTextToLong(Trim(field), &ok);
}

std::string ModelFromFirstEntry(std::string_view listing) {
  std::string carried;
  bool found = false;
  for (const std::string& line : ModelLines(listing)) {
    // Once an entry is found no later line is tested, so lines without a size behind it are
    // carried too.
    if (!found) found = ModelSizeValue(std::string_view(line).substr(0, 80)) != 0;
    if (found) carried += line + "\r\n";
  }
  return carried;
}

}  // namespace fuzzing
