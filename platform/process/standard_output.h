// The process's standard output handle, where the run-time error report and bells go
// (never the screen). Tests capture it in memory.
#pragma once

#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"

namespace platform {

class StandardOutput {
 public:
  virtual ~StandardOutput() = default;
  // Writes all bytes; returns DiskWriteError (or the mapped error) when that fails.
  virtual DosError Write(std::string_view bytes) = 0;
  // True when standard output is a character device (the console).
  virtual bool IsCharacterDevice() const = 0;
};

// File descriptor 1.
StandardOutput& ProcessStandardOutput();

// True when file descriptor 1 is a terminal; a file, a pipe or another character device
// (such as /dev/null) is not. Tools that colour their output ask this.
bool StandardOutputIsTerminal();

// Collects what is written, for tests.
class CapturedOutput : public StandardOutput {
 public:
  DosError Write(std::string_view bytes) override {
    text.append(bytes);
    return DosError::None;
  }
  bool IsCharacterDevice() const override { return characterDevice; }
  std::string text;
  bool characterDevice = false;
};

}  // namespace platform
