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

int OpenFailureErr(int err, const HostFileStatus* status) {
  if (err != EACCES || status == nullptr || status->isRegular) return err;
  return status->isDirectory ? EISDIR : kNotRegularFile;
}

std::optional<StickyRefusal> StickyRefusalOf(HostFiles& host,
                                             std::initializer_list<std::string> paths, int err) {
  if (err != EACCES && err != EPERM) return std::nullopt;
  // The sticky bit refuses a user who owns neither the file nor its directory; root
  // and the owners it lets through.
  const std::uint32_t user = ::geteuid();
  for (const std::string& path : paths) {
    const std::string directory = HostDirectoryOf(path);
    HostFileStatus folder;
    HostFileStatus file;
    if (host.Status(directory, &folder) != 0 || (folder.mode & kStickyBit) == 0 ||
        host.LinkStatus(path, &file) != 0)
      continue;
    if (user == 0 || file.owner == user || folder.owner == user || !WritableByThisProcess(folder))
      continue;
    return StickyRefusal{path, directory, file.owner, folder.owner};
  }
  return std::nullopt;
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
