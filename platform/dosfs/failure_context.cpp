#include "platform/dosfs/failure_context.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/dosfs/dos_path.h"
#include "platform/host/host_path.h"

namespace platform {

namespace {

constexpr std::uint32_t kStickyBit = 01000;

// True when the permission bits of `directory`, a directory this process does not own,
// let it write there: by its group, or by everyone. Only then is the sticky bit what
// refused a rename or an erase in it.
bool WritableByThisProcess(const HostFileStatus& directory) {
  bool inGroup = directory.group == ::getegid();
  const int count = ::getgroups(0, nullptr);
  if (!inGroup && count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    for (int n = 0; n < got && !inGroup; ++n)
      inGroup = groups[static_cast<std::size_t>(n)] == directory.group;
  }
  return (directory.mode & (inGroup ? 0020u : 0002u)) != 0;
}

}  // namespace

void FailureContext::BeginNameCall(NameCall call, std::string_view dosName) {
  lastCall_ = call;
  lastName_.assign(dosName);
  hasHostFailure_ = false;
  hint_.clear();
}

void FailureContext::NameFile(int fd, std::string_view dosName) {
  if (dosName.empty())
    fileNames_.erase(fd);
  else
    fileNames_[fd] = std::string(dosName);
}

std::string FailureContext::DosNameOf(int fd) const {
  auto found = fileNames_.find(fd);
  return found == fileNames_.end() ? std::string() : found->second;
}

int FailureRecorder::Note(const char* call, const std::string& path, int err) {
  if (err != 0 && context_ != nullptr) context_->HostFailed({call, path, err});
  return err;
}

int FailureRecorder::NoteFile(const char* call, int fd, int err) {
  if (err != 0 && context_ != nullptr)
    context_->HostFailed({call, PathOf(fd), err, context_->DosNameOf(fd)});
  return err;
}

std::string FailureRecorder::PathOf(int fd) const {
  auto found = paths_.find(fd);
  return found == paths_.end() ? std::string() : found->second;
}

int FailureRecorder::NoteOpen(const char* call, const std::string& path, int err) {
  if (err == 0 || context_ == nullptr) return err;
  // The host refuses a name that is no regular file (a FIFO, a device, a socket, a
  // directory) as access denied; the reason told is what the name is.
  HostFileStatus status;
  int noted = err;
  if (err == EACCES && HostFilesWrapper::Status(path, &status) == 0 && !status.isRegular)
    noted = status.isDirectory ? EISDIR : kNotRegularFile;
  context_->HostFailed({call, path, noted});
  return err;
}

int FailureRecorder::Open(const std::string& path, OpenAccess access, int* fd) {
  const int err = NoteOpen(access == OpenAccess::ReadWrite ? "open for writing" : "open", path,
                           HostFilesWrapper::Open(path, access, fd));
  if (err == 0) paths_[*fd] = path;
  return err;
}

int FailureRecorder::OpenNoFollow(const std::string& path, int* fd, HostFileStatus* status) {
  const int err = Note("open", path, HostFilesWrapper::OpenNoFollow(path, fd, status));
  if (err == 0) paths_[*fd] = path;
  return err;
}

int FailureRecorder::Create(const std::string& path, int* fd) {
  const int err = NoteOpen("create", path, HostFilesWrapper::Create(path, fd));
  if (err == 0) paths_[*fd] = path;
  return err;
}

int FailureRecorder::Read(int fd, void* buffer, std::size_t size, std::size_t* got) {
  return NoteFile("read", fd, HostFilesWrapper::Read(fd, buffer, size, got));
}

int FailureRecorder::Write(int fd, const void* buffer, std::size_t size, std::size_t* put) {
  const int err = HostFilesWrapper::Write(fd, buffer, size, put);
  // A write that stores nothing without an error is how a full disk shows on some hosts.
  if (err == 0 && *put == 0 && size > 0 && context_ != nullptr)
    context_->HostFailed({"write", PathOf(fd), 0, context_->DosNameOf(fd)});
  return NoteFile("write", fd, err);
}

int FailureRecorder::CopyRange(int in, std::uint64_t offset, int out, std::size_t size,
                               std::size_t* copied) {
  const int err = HostFilesWrapper::CopyRange(in, offset, out, size, copied);
  if (IsCopyRefusedErrno(err)) return err;
  return NoteFile("write", out, err);
}

int FailureRecorder::Sync(int fd) {
  return NoteFile("sync", fd, HostFilesWrapper::Sync(fd));
}

int FailureRecorder::SyncDirectory(const std::string& directory) {
  return Note("sync", directory, HostFilesWrapper::SyncDirectory(directory));
}

int FailureRecorder::Close(int fd) {
  // The descriptor is gone whatever close reports.
  const int err = NoteFile("close", fd, HostFilesWrapper::Close(fd));
  paths_.erase(fd);
  if (context_ != nullptr) context_->FileClosed(fd);
  return err;
}

int FailureRecorder::Erase(const std::string& path) {
  return NoteDirectoryChange("erase", {path}, HostFilesWrapper::Erase(path));
}

std::vector<int> FailureRecorder::SyncEach(const std::vector<int>& fds) {
  std::vector<int> results = Target().SyncEach(fds);
  for (std::size_t n = 0; n < results.size(); ++n)
    if (results[n] != 0) {
      static_cast<void>(NoteFile("sync", fds[n], results[n]));
      break;
    }
  return results;
}

std::unique_ptr<BackgroundEraser> FailureRecorder::NewBackgroundEraser() {
  // Noted on the thread that waits, the one every other failure is noted on.
  class NotingEraser : public BackgroundEraser {
   public:
    NotingEraser(FailureRecorder& recorder, std::unique_ptr<BackgroundEraser> eraser)
        : recorder_(recorder), eraser_(std::move(eraser)) {}
    void Start(std::string path) override { eraser_->Start(std::move(path)); }
    std::vector<Erased> Wait() override {
      std::vector<Erased> tried = eraser_->Wait();
      for (const Erased& erased : tried)
        static_cast<void>(recorder_.NoteDirectoryChange("erase", {erased.path}, erased.err));
      return tried;
    }

   private:
    FailureRecorder& recorder_;
    std::unique_ptr<BackgroundEraser> eraser_;
  };
  std::unique_ptr<BackgroundEraser> eraser = Target().NewBackgroundEraser();
  if (eraser == nullptr) return nullptr;
  return std::make_unique<NotingEraser>(*this, std::move(eraser));
}

int FailureRecorder::CreateNew(const std::string& path, int* fd) {
  const int err = Note("create", path, HostFilesWrapper::CreateNew(path, fd));
  if (err == 0) paths_[*fd] = path;
  return err;
}

int FailureRecorder::Link(const std::string& existing, const std::string& newPath) {
  return Note("link", newPath, HostFilesWrapper::Link(existing, newPath));
}

int FailureRecorder::Rename(const std::string& from, const std::string& to) {
  // The new name is the one told; either name may be the one the sticky bit protects.
  return NoteDirectoryChange("rename", {to, from}, HostFilesWrapper::Rename(from, to));
}

int FailureRecorder::NoteDirectoryChange(const char* call, std::initializer_list<std::string> paths,
                                         int err) {
  if (err == 0 || context_ == nullptr) return err;
  HostFailure failure{call, *paths.begin(), err};
  if (err == EACCES || err == EPERM) {
    // The sticky bit refuses a user who owns neither the file nor its directory; root
    // and the owners it lets through.
    const std::uint32_t user = ::geteuid();
    for (const std::string& path : paths) {
      const std::string directory = HostDirectoryOf(path);
      HostFileStatus folder;
      HostFileStatus file;
      if (HostFilesWrapper::Status(directory, &folder) != 0 || (folder.mode & kStickyBit) == 0 ||
          HostFilesWrapper::LinkStatus(path, &file) != 0)
        continue;
      if (user == 0 || file.owner == user || folder.owner == user || !WritableByThisProcess(folder))
        continue;
      failure.sticky = StickyRefusal{path, directory, file.owner, folder.owner};
      break;
    }
  }
  context_->HostFailed(std::move(failure));
  return err;
}

int FailureRecorder::SetOwnership(int fd, const HostFileStatus& like) {
  return NoteFile("set owner", fd, HostFilesWrapper::SetOwnership(fd, like));
}

int FailureRecorder::Lock(int fd, LockWait wait) {
  return NoteFile("lock", fd, HostFilesWrapper::Lock(fd, wait));
}

std::string FailureRecorder::PathAt(int directory, const std::string& name) const {
  return JoinHostPath(PathOf(directory), name);
}

int FailureRecorder::OpenDirectory(const std::string& path, int* directory) {
  const int err = HostFilesWrapper::OpenDirectory(path, directory);
  if (err == 0) paths_[*directory] = path;
  return err;
}

int FailureRecorder::CloseDirectory(int directory) {
  paths_.erase(directory);
  return HostFilesWrapper::CloseDirectory(directory);
}

int FailureRecorder::OpenAt(int directory, const std::string& name, OpenAccess access, int* fd) {
  const std::string path = PathAt(directory, name);
  const int err = HostFilesWrapper::OpenAt(directory, name, access, fd);
  if (err != 0 && context_ != nullptr) {
    // A refusal of what is no regular file is told as what the name is.
    HostFileStatus status;
    int noted = err;
    if (err == EACCES && HostFilesWrapper::StatusAt(directory, name, &status) == 0 &&
        !status.isRegular)
      noted = status.isDirectory ? EISDIR : kNotRegularFile;
    context_->HostFailed(
        {access == OpenAccess::ReadWrite ? "open for writing" : "open", path, noted});
  }
  if (err == 0) paths_[*fd] = path;
  return err;
}

int FailureRecorder::CreateNewAt(int directory, const std::string& name, int* fd) {
  const std::string path = PathAt(directory, name);
  const int err = Note("create", path, HostFilesWrapper::CreateNewAt(directory, name, fd));
  if (err == 0) paths_[*fd] = path;
  return err;
}

int FailureRecorder::LinkAt(int fromDirectory, const std::string& from, int toDirectory,
                            const std::string& to) {
  return Note("link", PathAt(toDirectory, to),
              HostFilesWrapper::LinkAt(fromDirectory, from, toDirectory, to));
}

int FailureRecorder::RenameAt(int fromDirectory, const std::string& from, int toDirectory,
                              const std::string& to) {
  return Note("rename", PathAt(toDirectory, to),
              HostFilesWrapper::RenameAt(fromDirectory, from, toDirectory, to));
}

int FailureRecorder::EraseAt(int directory, const std::string& name) {
  return Note("erase", PathAt(directory, name), HostFilesWrapper::EraseAt(directory, name));
}

int FailureRecorder::SyncDirectoryAt(int directory) {
  return Note("sync", PathOf(directory), HostFilesWrapper::SyncDirectoryAt(directory));
}

std::string SystemReason(int err) {
  if (err == 0) return "the write stored nothing (the disk is full)";
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

struct NameParts {
  std::string head;  // "C:\" for a drive, "\" for the host root, "" for the current directory
  std::vector<std::string> components;
};

NameParts PartsOf(const std::string& name) {
  NameParts parts;
  std::string_view rest = name;
  const bool hasDrive = rest.size() >= 2 && rest[1] == ':' &&
                        ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (hasDrive) {
    parts.head = std::string(rest.substr(0, 2)) + "\\";
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest.front())) {
    parts.head = "\\";
  }
  std::size_t position = 0;
  while (position < rest.size()) {
    while (position < rest.size() && IsSeparator(rest[position])) ++position;
    const std::size_t start = position;
    while (position < rest.size() && !IsSeparator(rest[position])) ++position;
    if (position > start) parts.components.emplace_back(rest.substr(start, position - start));
  }
  return parts;
}

std::string Prefix(const NameParts& parts, std::size_t count) {
  std::string name = parts.head;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) name.push_back('\\');
    name += parts.components[i];
  }
  return name;
}

// " (PATH, a symbolic link to TARGET, ...)" for a symbolic link at `path` whose target
// does not exist, for a name that was to be opened; nothing for anything else.
std::optional<std::string> DanglingLink(HostFiles& host, const std::string& path) {
  HostFileStatus status;
  std::string target;
  if (host.Status(path, &status) == 0 || host.LinkStatus(path, &status) != 0 ||
      !status.isSymbolicLink || host.ReadLink(path, &target) != 0)
    return std::nullopt;
  return " (" + path + ", a symbolic link to " + target +
         ", which does not exist: the link leads to no file)";
}

// "(PATH)" with what keeps DOS from using it as a file.
std::string DescribeFile(HostFiles& host, const std::string& path) {
  HostFileStatus status;
  if (host.Status(path, &status) != 0) {
    // A link to nothing that is to be created through: the create makes its target.
    std::string target;
    if (host.LinkStatus(path, &status) == 0 && status.isSymbolicLink &&
        host.ReadLink(path, &target) == 0)
      return " (" + path + ", a symbolic link to " + target + ", which leads to no file)";
    return " (" + path + ")";
  }
  if (status.isDirectory) return " (" + path + ", a directory)";
  if (!status.isRegular) return " (" + path + ", " + std::string(kNotRegularFileText) + ")";
  if (!status.anyWriteBit) return " (" + path + ", read-only: it has no write permission bit)";
  return " (" + path + ")";
}

// DanglingLink of the entry of `directory` that `component` names: its exact spelling
// first, else the first in byte order that matches it without regard to letter case.
std::optional<std::string> DanglingLinkIn(HostFiles& host, const std::string& directory,
                                          const std::string& component) {
  if (std::optional<std::string> exact = DanglingLink(host, JoinHostPath(directory, component)))
    return exact;
  std::vector<std::string> names;
  if (host.ListDirectory(directory, &names) != 0) return std::nullopt;
  std::sort(names.begin(), names.end());
  for (const std::string& name : names)
    if (name != component && SameIgnoringCase(name, component))
      if (std::optional<std::string> dangling = DanglingLink(host, JoinHostPath(directory, name)))
        return dangling;
  return std::nullopt;
}

std::string LastComponent(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.find_last_of('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string ProcessDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "the current directory";
  return buffer;
}

}  // namespace

std::string DescribeDosName(std::string_view dosName, const Environment& environment,
                            const std::string& currentDirectory, HostFiles& host, bool forCreate) {
  const std::string name = CutDosName(dosName);
  if (name.empty()) return "the name is empty, so it names no file";
  return name + ExplainDosName(name, environment, currentDirectory, host, forCreate);
}

std::string ExplainDosName(std::string_view dosName, const Environment& environment,
                           const std::string& currentDirectory, HostFiles& host, bool forCreate) {
  const std::string name = CutDosName(dosName);
  if (name.empty()) return ": the name is empty, so it names no file";
  const NameParts parts = PartsOf(name);
  std::string base;  // the host directory the name starts from
  if (parts.head.size() == 3) {
    const char letter = AsciiUpper(parts.head[0]);
    const std::string variable = std::string("DOSDRIVE_") + letter;
    const std::optional<std::string> root = DriveRoot(letter, environment);
    if (!root)
      return std::string(": drive ") + letter + ": is not mapped: set " + variable +
             " to the directory that holds the drive's root";
    HostFileStatus status;
    if (host.Status(*root, &status) != 0 || !status.isDirectory)
      return ": drive " + std::string(1, letter) + ": is " + variable + "=" + *root +
             ", which is not an existing directory";
    base = *root;
  } else if (parts.head == "\\") {
    base = "/";
  } else {
    base = currentDirectory.empty() ? ProcessDirectory() : currentDirectory;
  }

  const ResolvedName whole = forCreate ? ResolveForCreate(name, environment, currentDirectory, host)
                                       : ResolveExisting(name, environment, currentDirectory, host);
  if (whole.error == DosError::None) return DescribeFile(host, whole.hostPath);

  // The first part of the path that does not lead on, and the directory it was looked for in.
  std::string directory = base;
  for (std::size_t count = 1; count <= parts.components.size(); ++count) {
    const ResolvedName prefix =
        ResolveExisting(Prefix(parts, count), environment, currentDirectory, host);
    const std::string& component = parts.components[count - 1];
    // The names before it led to a directory, so a `..` that leads nowhere is one above
    // the drive's root.
    if (prefix.error != DosError::None && component == ".." && parts.head.size() == 3)
      return ": its .. climbs above the root of drive " +
             std::string(1, AsciiUpper(parts.head[0])) + ": (" + base +
             "); a name on a drive cannot leave the drive";
    // A last component that is a symbolic link to nothing: the name is there, where it
    // leads is not.
    if (prefix.error != DosError::None && count == parts.components.size())
      if (std::optional<std::string> dangling = DanglingLinkIn(host, directory, component))
        return *dangling;
    if (prefix.error != DosError::None) {
      std::string text = ": " + directory + " holds no " + component + " (letter case ignored)";
      // The likeliest first mistake: the variable names the board's directory, not the
      // drive's root.
      if (count == 1 && parts.head.size() == 3 && parts.components.size() > 1 &&
          SameIgnoringCase(LastComponent(base), component))
        text += "; DOSDRIVE_" + std::string(1, AsciiUpper(parts.head[0])) +
                " may be one level too deep: it names the drive's root, the directory that "
                "holds " +
                component;
      return text;
    }
    HostFileStatus status;
    const bool isDirectory = host.Status(prefix.hostPath, &status) == 0 && status.isDirectory;
    if (count < parts.components.size() && !isDirectory)
      return ": " + prefix.hostPath + " is not a directory";
    directory = prefix.hostPath;
  }
  return " (" + directory + ")";
}

}  // namespace platform
