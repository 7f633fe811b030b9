#include "platform/process/diagnostics.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/host/host_path.h"

namespace platform {

std::string EscapeControlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  auto escape = [&escaped](unsigned char byte) {
    escaped += "\\x";
    escaped.push_back(kHex[byte >> 4]);
    escaped.push_back(kHex[byte & 0x0F]);
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    const auto next = at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    if (byte < 0x20 || byte == 0x7F) {
      escape(byte);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // The UTF-8 form of a C1 control (C2 9B is CSI, as ESC [ is), which a terminal
      // that reads UTF-8 obeys.
      escape(byte);
      escape(next);
      ++at;
    } else {
      escaped.push_back(text[at]);
    }
  }
  return escaped;
}

int Diagnostics::CountSaid(std::string_view prefix) const {
  int count = 0;
  for (auto it = said_.lower_bound(prefix); it != said_.end() && it->starts_with(prefix); ++it)
    ++count;
  return count;
}

void Diagnostics::Write(std::string_view line) {
  std::string text;
  if (!programName_.empty()) text = programName_ + ": ";
  // Names and texts from the board's files reach the line as they are: a control byte in
  // them must not reach the terminal, where it could move the cursor, clear the screen or
  // set the window's title.
  text += EscapeControlBytes(line);
  text.push_back('\n');
  if (fd_ < 0) {
    captured_ += text;
    return;
  }
  if (held_) {
    heldText_ += text;
    return;
  }
  Send(text);
}

void Diagnostics::WriteNow(std::string_view line) {
  const bool held = held_;
  held_ = false;
  Write(line);
  held_ = held;
}

void Diagnostics::Release() {
  held_ = false;
  if (fd_ >= 0 && !heldText_.empty()) Send(heldText_);
  heldText_.clear();
}

void Diagnostics::Send(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd_, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<std::size_t>(put);
  }
}

std::string DosErrorText(DosError number) {
  switch (number) {
    case DosError::None:
      return "no error";
    case DosError::FileNotFound:
      return "file not found";
    case DosError::PathNotFound:
      return "path not found";
    case DosError::TooManyOpenFiles:
      return "too many open files";
    case DosError::AccessDenied:
      return "access denied";
    case DosError::InvalidHandle:
      return "invalid file handle";
    case DosError::DiskReadError:
      return "disk read error";
    case DosError::DiskWriteError:
      return "disk write error";
    case DosError::FileNotAssigned:
      return "file not assigned";
    case DosError::FileNotOpen:
      return "file not open";
    case DosError::FileNotOpenForInput:
      return "file not open for input";
    case DosError::FileNotOpenForOutput:
      return "file not open for output";
  }
  return "error " + std::to_string(static_cast<unsigned>(number));
}

namespace {

// "nobody, uid 65534", or "uid 4242" for a uid without a name.
std::string UserNamed(std::uint32_t uid) {
  if (const passwd* entry = ::getpwuid(uid); entry != nullptr && entry->pw_name != nullptr)
    return std::string(entry->pw_name) + ", uid " + std::to_string(uid);
  return "uid " + std::to_string(uid);
}

// "the user running the program (nobody, uid 65534)"
std::string RunningUser() {
  return "the user running the program (" + UserNamed(::geteuid()) + ")";
}

// The calls that make, rename or remove a name in a directory.
bool ChangesDirectory(std::string_view call) {
  return call == "create" || call == "link" || call == "rename" || call == "erase";
}

// A full disk, a quota or the file-size limit; a write that stored nothing without an
// error is how a full disk shows on some hosts.
bool IsDiskFull(const HostFailure& failure) {
  return IsDiskFullErrno(failure.err) || (failure.err == 0 && failure.call == "write");
}

std::string DiskFullHint(const HostFailure& failure, const std::string& where) {
  if (failure.err == EDQUOT)
    return "the disk quota of " + RunningUser() + " on the file system that holds " + where +
           " is used up: make room there or raise the quota, and run again";
  if (failure.err == EFBIG)
    return where +
           " would grow past the file-size limit of the process (ulimit -f): raise the limit "
           "and run again";
  return "the file system that holds " + where + " is full: make room on it and run again";
}

std::string StickyHint(const StickyRefusal& sticky) {
  return "the directory " + sticky.directory +
         " has the sticky bit (as /tmp has): only the owner of a file, the directory's "
         "owner (" +
         UserNamed(sticky.directoryOwner) + ") and root may rename or erase a file in it, and " +
         sticky.file + " belongs to another user (" + UserNamed(sticky.fileOwner) + "), not to " +
         RunningUser() +
         ": run the program as the file's owner, or have the directory's owner remove the "
         "sticky bit (chmod -t)";
}

}  // namespace

std::optional<std::string> CauseHint(const HostFailure& failure, const HintWords& words) {
  if (failure.path.empty()) return std::nullopt;
  const bool onDirectory = ChangesDirectory(failure.call);
  const std::string where = onDirectory ? HostDirectoryOf(failure.path) : failure.path;
  if (failure.err == EROFS)
    return "the file system that holds " + where +
           " is mounted read-only: remount it read-write, or keep " + std::string(words.work) +
           " on a writable one";
  if (IsDiskFull(failure)) return DiskFullHint(failure, where);
  if (failure.err == EIO)
    return "an I/O error on the disk that holds " + where +
           ": check the disk (the system's log tells more) and run again";
  if (failure.err != EACCES && failure.err != EPERM) return std::nullopt;
  if (failure.sticky) return StickyHint(*failure.sticky);
  if (onDirectory)
    return "the directory " + where + " is not writable by " + RunningUser() +
           ": make it writable for that user, or run the program as one who may write there";
  const bool writing = failure.call == "open for writing" || failure.call == "write";
  if (!writing && failure.call != "open") return std::nullopt;
  return where + " is not " + (writing ? "writable" : "readable") + " by " + RunningUser() +
         " (or a directory on its way may not be searched): change its permissions, or run the "
         "program as a user who may " +
         (writing ? "write" : "read") + " it";
}

std::vector<std::string> RunTimeErrorLines(DosError number, const ErrorPlaceInfo& place,
                                           const FailureContext& context,
                                           std::string_view explanation) {
  return RunTimeErrorLines(number, place, context, context.LastHostFailure(), explanation);
}

std::vector<std::string> RunTimeErrorLines(DosError number, const ErrorPlaceInfo& place,
                                           const FailureContext& context,
                                           const HostFailure* failure, std::string_view explanation,
                                           const HintWords& words) {
  std::string line = place.doing;
  if (place.onName) {
    line += ": " + (explanation.empty() ? context.LastName() : std::string(explanation));
    if (failure != nullptr) line += ": " + SystemReason(failure->err);
  } else if (failure != nullptr) {
    // The file's DOS name where the failed call was on an open file the file layer
    // named, and the host path it was on.
    if (!failure->dosName.empty()) line += ": " + failure->dosName;
    if (!failure->path.empty())
      line += failure->dosName.empty() ? ": " + failure->path : " (" + failure->path + ")";
    line += ": " + failure->call + " failed: " + SystemReason(failure->err);
  }
  line += " (run-time error " + std::to_string(static_cast<unsigned>(number)) + " at " +
          PlaceText(place) + ": " + DosErrorText(number) + ")";
  std::vector<std::string> lines{line};
  std::optional<std::string> cause =
      failure != nullptr ? CauseHint(*failure, words) : std::optional<std::string>();
  // Where the place's fix is what a full disk needs, its words say more: what stays safe.
  if (failure != nullptr && IsDiskFull(*failure) && place.fixMakesRoom) cause.reset();
  // DOS itself refused a name that is a directory or a read-only file, with no call to the
  // host: the explanation says which.
  const bool refusedWrite =
      failure == nullptr && number == DosError::AccessDenied && place.onName &&
      (context.LastCall() == NameCall::Create || context.LastCall() == NameCall::Erase);
  if (!context.Hint().empty())
    lines.push_back("hint: " + context.Hint());
  else if (cause)
    lines.push_back("hint: " + *cause);
  else if (refusedWrite && explanation.find(kNotRegularFileText) != std::string_view::npos)
    lines.push_back(
        "hint: only a regular file can be written: name another file, or remove what stands "
        "under that name");
  else if (refusedWrite)
    lines.push_back(
        "hint: DOS writes no directory and no file without a write permission bit (read-only, "
        "also for root): give the file a write bit (chmod u+w), or name another file");
  else if (place.fix != nullptr)
    lines.push_back(std::string("hint: ") + place.fix);
  return lines;
}

}  // namespace platform
