#include "platform/replace/replacement_file.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/dosfs/block_copy.h"

namespace platform {

namespace {

constexpr std::string_view kNewSuffix = ".lstnew";
constexpr std::string_view kReadySuffix = ".lstready";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// What lies between ".<base>." and `suffix` in `entry`, when it has that form.
bool Middle(std::string_view entry, std::string_view base, std::string_view suffix,
            std::string_view* middle) {
  if (entry.size() < base.size() + 2 + suffix.size() || entry[0] != '.') return false;
  // Exactly the base: a run names its files after the listing's name on disk, and a
  // name that differs only in letter case is another file's (a twin in the directory).
  if (entry.substr(1, base.size()) != base || entry[base.size() + 1] != '.') return false;
  if (!entry.ends_with(suffix)) return false;
  *middle = entry.substr(base.size() + 2, entry.size() - base.size() - 2 - suffix.size());
  return true;
}

// The process number, asked of the system once per process (two new names per listing
// need it); 0 until then. A child made by fork forgets its parent's.
std::atomic<pid_t> processNumber{0};

pid_t ProcessNumber() {
  static const bool forgetInChild = [] {
    return ::pthread_atfork(nullptr, nullptr, [] { processNumber.store(0); }) == 0;
  }();
  pid_t number = processNumber.load();
  if (number == 0 || !forgetInChild) {
    number = ::getpid();
    processNumber.store(number);
  }
  return number;
}

}  // namespace

std::string NewNameBeside(const std::string& path) {
  static std::uint64_t counter = 0;
  return JoinHostPath(HostDirectoryOf(path),
                      "." + HostFileNameOf(path) + "." + std::to_string(ProcessNumber()) + "-" +
                          std::to_string(++counter) + std::string(kNewSuffix));
}

HostResult CreateNewBeside(DosFiles& files, const std::string& path, DosFile* file,
                           std::string* newPath, std::string_view dosName) {
  for (;;) {
    *newPath = NewNameBeside(path);
    HostResult err = files.CreateNewHostPath(*newPath, file, dosName);
    if (err != EEXIST) return err;
    // A name left by a run with the same process number: take the next one.
    files.Failure().ForgetHostFailure();
  }
}

std::string ReadyNameBeside(const std::string& path) {
  return JoinHostPath(HostDirectoryOf(path),
                      "." + HostFileNameOf(path) + std::string(kReadySuffix));
}

bool IsNewNameOf(std::string_view entry, std::string_view base) {
  std::string_view middle;
  if (!Middle(entry, base, kNewSuffix, &middle)) return false;
  const std::size_t dash = middle.find('-');
  return dash != std::string_view::npos && AllDigits(middle.substr(0, dash)) &&
         AllDigits(middle.substr(dash + 1));
}

bool IsReadyNameOf(std::string_view entry, std::string_view base) {
  return entry.size() == base.size() + 1 + kReadySuffix.size() && entry[0] == '.' &&
         entry.substr(1, base.size()) == base && entry.ends_with(kReadySuffix);
}

bool IsNoLinksErrno(int err) {
  return err == EPERM || err == EXDEV || err == ENOTSUP || err == EOPNOTSUPP || err == EMLINK ||
         err == ENOSYS;
}

int DanglingLinkTarget(HostFiles& host, const std::string& path, std::string* target) {
  // As many links as the host itself follows in one name before it gives up.
  constexpr int kMostLinks = 40;
  std::string name = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    HostFileStatus status;
    const int looked = host.LinkStatus(name, &status);
    if (looked == ENOENT || (looked == 0 && !status.isSymbolicLink)) {
      *target = std::move(name);
      return 0;
    }
    if (looked != 0) return looked;
    std::string points;
    if (int err = host.ReadLink(name, &points); err != 0) return err;
    if (points.empty()) return ENOENT;
    name = points.front() == '/' ? points : JoinHostPath(HostDirectoryOf(name), points);
  }
  return ELOOP;
}

DosResult CreateReplacement(DosFiles& files, const std::string& hostPath, Replacement* out,
                            std::string_view dosName, PinnedName* pinned, bool dryRun) {
  *out = Replacement();
  out->dosName = CutDosName(dosName);
  PinnedName target;
  if (pinned != nullptr && pinned->IsSet()) {
    target = std::move(*pinned);
  } else {
    // A link to nothing stays a link: the file is made where it points, as a create
    // through the link makes it; but only through links the link rule lets the run follow.
    RefusedLink refused;
    const int err = PinFile(files, hostPath, &target, &refused);
    if (err == EACCES && !refused.link.empty()) RaiseRefusedLink(files.Failure(), refused);
    if (err != 0) return DosErrorFromErrno(err, DosError::PathNotFound);
  }
  const HostFileStatus old = target.file;
  const bool exists = target.exists;
  // Only a regular file is a file: a new file renamed over a FIFO, a device or a socket
  // would replace it, where DOS could not have opened it at all.
  if (exists && !old.isRegular) return DosError::AccessDenied;
  // DOS refuses to replace a read-only file, whoever asks.
  if (exists && !old.anyWriteBit) return DosError::AccessDenied;
  // The file replaced, in its own directory, by the path that names the directory without
  // links, so that two names of one file come to one target.
  std::string directory;
  if (files.Host().RealPath(target.DirectoryPath(), &directory) != 0)
    directory = target.DirectoryPath();
  out->targetPath = JoinHostPath(directory, target.Name());
  out->target = std::move(target);
  // What follows writes.
  if (dryRun) return DosError::None;
  return CreateReplacementFile(files, out);
}

DosResult CreateReplacementFile(DosFiles& files, Replacement* out) {
  const PinnedName& target = out->target;
  for (;;) {
    out->newName = HostFileNameOf(NewNameBeside(out->targetPath));
    const HostResult err = files.CreateNewAt(target, out->newName, &out->file, out->dosName);
    if (err == 0) break;
    if (err != EEXIST) return err.AsDosError(DosError::AccessDenied);
    // A name left by a run with the same process number: take the next one.
    files.Failure().ForgetHostFailure();
  }
  out->newPath = JoinHostPath(HostDirectoryOf(out->targetPath), out->newName);
  if (!target.exists) return DosError::None;
  const HostResult err = files.SetOwnership(out->file, target.file);
  if (err == EPERM || err == EACCES) {
    out->keepsOwnership = false;
    files.Failure().ForgetHostFailure();
  } else if (err != 0) {
    const DosResult error = err.AsDosError(DosError::AccessDenied);
    // The ownership error is the one told; a new file that stays is the next run's
    // clean-up.
    static_cast<void>(files.Close(out->file));
    static_cast<void>(files.Host().EraseAt(out->target.Directory(), out->newName));
    return error;
  }
  return DosError::None;
}

std::string SetAsideNameOf(const std::string& readyPath, int attempt) {
  return readyPath + ".stale" + (attempt <= 1 ? std::string() : "-" + std::to_string(attempt));
}

std::string KeptNameOf(const std::string& path, int attempt) {
  return JoinHostPath(HostDirectoryOf(path),
                      "." + HostFileNameOf(path) + ".lstkept" +
                          (attempt <= 1 ? std::string() : "-" + std::to_string(attempt)));
}

void RewriteInPlace(DosFiles& files, const std::string& sourcePath, const std::string& targetPath,
                    ErrorPlace place, std::string_view targetDosName) {
  DosFile in;
  CheckDos(files.OpenHostPath(sourcePath, &in), place);
  RewriteInPlace(files, in, targetPath, place, targetDosName);
}

void RewriteInPlace(DosFiles& files, DosFile& in, const std::string& targetPath, ErrorPlace place,
                    std::string_view targetDosName) {
  DosFile out;
  // Creating over the existing file empties it and keeps it: its owner, group, mode and
  // every other name it has.
  CheckDos(files.Create(ResolvedName{DosError::None, targetPath}, &out, targetDosName), place);
  if (const CopyOutcome copied = CopyBytes(files, in, out, place, place); !copied)
    RaiseRunTimeError(DosError::DiskWriteError, place, copied.ShortWrite());
  CheckDos(files.Sync(out), place);
  CheckDos(files.Close(in), place);
  CheckDos(files.Close(out), place);
}

}  // namespace platform
