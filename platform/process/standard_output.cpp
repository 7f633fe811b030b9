/*
 * Sends bytes straight to file descriptor 1, without a buffer of its own, through one object that
 * every caller shares.
 */
#include "platform/process/standard_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

class FileDescriptorOutput : public StandardOutput {
 public:
  explicit FileDescriptorOutput(int fd) : fd_(fd) {}

  DosError Write(std::string_view bytes) override {
    // A write may take only part: when 4 of 10 bytes went out, the last 6 go round again.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        // A signal interrupted the call before it took a byte, so nothing is sent twice.
        if (errno == EINTR) continue;
        return DosErrorFromErrno(errno, DosError::DiskWriteError);
      }
      // Nothing taken and no error: the device is full.
      if (n == 0) return DosError::DiskWriteError;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return DosError::None;
  }

  bool IsCharacterDevice() const override {
    struct stat info;
    return ::fstat(fd_, &info) == 0 && S_ISCHR(info.st_mode);
  }

 private:
  int fd_;
};

}  // namespace

StandardOutput& ProcessStandardOutput() {
  static FileDescriptorOutput output(STDOUT_FILENO);
  return output;
}

bool StandardOutputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

}  // namespace platform
