#include "platform/dosfs/dos_path.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace platform {

namespace {

constexpr std::size_t kDosNameLength = 79;

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

std::string Join(const std::string& base, const std::string& component) {
  if (base.empty()) return component;
  if (base.back() == '/') return base + component;
  return base + "/" + component;
}

// Where the name starts from, and its components. Fails with PathNotFound for a drive
// that has no mapping.
struct SplitName {
  DosError error = DosError::None;
  std::string base;      // a host directory; empty: the process's current directory
  bool onDrive = false;  // `base` is a drive's root, which `..` cannot climb above
  std::vector<std::string> components;
};

SplitName Split(const std::string& name, const Environment& environment,
                const std::string& currentDirectory) {
  SplitName split;
  std::string_view rest = name;
  bool hasDrive = rest.size() >= 2 && rest[1] == ':' &&
                  ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  if (hasDrive) {
    std::optional<std::string> root = DriveRoot(rest[0], environment);
    if (!root) {
      split.error = DosError::PathNotFound;
      return split;
    }
    // There is no current directory per drive: "C:PCB" and "C:\PCB" both start at the
    // drive's root.
    split.base = *root;
    split.onDrive = true;
    rest.remove_prefix(2);
  } else if (!rest.empty() && IsSeparator(rest.front())) {
    split.base.push_back('/');  // the host root
  } else {
    split.base = currentDirectory;
  }
  std::size_t position = 0;
  while (position < rest.size()) {
    while (position < rest.size() && IsSeparator(rest[position])) ++position;
    std::size_t start = position;
    while (position < rest.size() && !IsSeparator(rest[position])) ++position;
    if (position > start) split.components.emplace_back(rest.substr(start, position - start));
  }
  return split;
}

enum class Lookup { Found, Missing, Failed };

// Finds `component` in `directory`: the exact spelling first, else the first entry in
// byte order that matches it without regard to letter case.
Lookup FindEntry(HostFiles& host, const std::string& directory, const std::string& component,
                 std::string* path, HostFileStatus* status, int* err) {
  *path = Join(directory, component);
  *err = host.Status(*path, status);
  if (*err == 0) return Lookup::Found;
  if (*err != ENOENT) return Lookup::Failed;
  // Only the entries that match are looked at: a listing's directory holds hundreds of
  // entries, and every new backup's name is looked up here.
  std::vector<std::string> names;
  *err = host.ListNamesLike(directory.empty() ? std::string(".") : directory, component, &names);
  if (*err != 0) return Lookup::Failed;
  for (auto candidate = names.begin(); candidate != names.end(); ++candidate) {
    *path = Join(directory, *candidate);
    *err = host.Status(*path, status);
    if (*err == 0) return Lookup::Found;
    // A dangling link that matches: keep looking, a later entry may be real.
  }
  *path = Join(directory, component);
  *err = ENOENT;
  return Lookup::Missing;
}

// The directories a name has gone through, for `.` and `..`, which work on the name as
// DOS reads it: `..` goes back to the directory before, whatever links the host has on
// the way, and never above a drive's root.
class DirectoryTrail {
 public:
  DirectoryTrail(const std::string& base, bool onDrive) : trail_{base}, onDrive_(onDrive) {}

  const std::string& Current() const { return trail_.back(); }
  void Enter(std::string directory) { trail_.push_back(std::move(directory)); }

  // True when `component` is `.` or `..` and was taken; `error` is PathNotFound for a
  // `..` above the drive's root.
  bool TakeDots(const std::string& component, DosError* error) {
    if (component == ".") return true;
    if (component != "..") return false;
    if (trail_.size() > 1) {
      trail_.pop_back();
    } else if (onDrive_) {
      *error = DosError::PathNotFound;
    } else {
      // A name without a drive is a host path: above where it started, the host's
      // own parent directories are the way on.
      trail_.back() = Join(trail_.back(), "..");
    }
    return true;
  }

 private:
  std::vector<std::string> trail_;
  bool onDrive_;
};

// Walks the directories on the way to the last component; on success `trail` stands in
// the directory that holds it.
DosError WalkDirectories(HostFiles& host, const SplitName& split, DirectoryTrail* trail) {
  for (std::size_t i = 0; i + 1 < split.components.size(); ++i) {
    DosError error = DosError::None;
    if (trail->TakeDots(split.components[i], &error)) {
      if (error != DosError::None) return error;
      continue;
    }
    std::string path;
    HostFileStatus status;
    int err = 0;
    switch (FindEntry(host, trail->Current(), split.components[i], &path, &status, &err)) {
      case Lookup::Found:
        if (!status.isDirectory) return DosError::PathNotFound;
        trail->Enter(std::move(path));
        break;
      case Lookup::Missing:
        return DosError::PathNotFound;
      case Lookup::Failed:
        // A missing drive root or a file on the way is a missing path, not a missing file.
        if (err == ENOENT || err == ENOTDIR) return DosError::PathNotFound;
        return DosErrorFromErrno(err, DosError::PathNotFound);
    }
  }
  return DosError::None;
}

}  // namespace

char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string CutDosName(std::string_view name) {
  std::string cut(name.substr(0, std::min(name.size(), kDosNameLength)));
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut;
}

std::optional<std::string> DriveRoot(char drive, const Environment& environment) {
  char letter = AsciiUpper(drive);
  if (letter < 'A' || letter > 'Z') return std::nullopt;
  std::optional<std::string> root = environment.Get(std::string("DOSDRIVE_") + letter);
  // An empty mapping names no directory.
  if (!root || root->empty()) return std::nullopt;
  return root;
}

namespace {

// Opening and creating resolve a name alike; they differ in what a name that names no
// file gives (2 to open, 3 to create) and in that a missing last component is no error
// when the file is to be made.
ResolvedName Resolve(std::string_view dosName, const Environment& environment,
                     const std::string& currentDirectory, HostFiles& host, bool forCreate) {
  const DosError noFile = forCreate ? DosError::PathNotFound : DosError::FileNotFound;
  ResolvedName resolved;
  std::string name = CutDosName(dosName);
  if (name.empty()) {
    resolved.error = noFile;
    return resolved;
  }
  SplitName split = Split(name, environment, currentDirectory);
  if (split.error != DosError::None) {
    resolved.error = split.error;
    return resolved;
  }
  if (split.components.empty()) {
    // The name is a drive or the root alone: a directory, which the host then refuses
    // as a file.
    resolved.hostPath = split.base.empty() ? std::string(".") : split.base;
    return resolved;
  }
  DirectoryTrail trail(split.base, split.onDrive);
  resolved.error = WalkDirectories(host, split, &trail);
  if (resolved.error != DosError::None) return resolved;
  if (trail.TakeDots(split.components.back(), &resolved.error)) {
    // The name ends in a directory, which the host then refuses as a file.
    resolved.hostPath = trail.Current().empty() ? std::string(".") : trail.Current();
    return resolved;
  }
  int err = 0;
  switch (FindEntry(host, trail.Current(), split.components.back(), &resolved.hostPath,
                    &resolved.status, &err)) {
    case Lookup::Found:
      // An existing file keeps its spelling on disk, also when it is made anew.
      resolved.found = true;
      break;
    case Lookup::Missing:
      // A new file gets the name as given.
      if (!forCreate) resolved.error = DosError::FileNotFound;
      break;
    case Lookup::Failed:
      // The directory itself could not be read: when it is missing, the path is.
      resolved.error = (err == ENOENT || err == ENOTDIR) ? DosError::PathNotFound
                                                         : DosErrorFromErrno(err, noFile);
      break;
  }
  return resolved;
}

}  // namespace

ResolvedName ResolveExisting(std::string_view dosName, const Environment& environment,
                             const std::string& currentDirectory, HostFiles& host) {
  return Resolve(dosName, environment, currentDirectory, host, /*forCreate=*/false);
}

ResolvedName ResolveForCreate(std::string_view dosName, const Environment& environment,
                              const std::string& currentDirectory, HostFiles& host) {
  return Resolve(dosName, environment, currentDirectory, host, /*forCreate=*/true);
}

}  // namespace platform
