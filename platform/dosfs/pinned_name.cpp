#include "platform/dosfs/pinned_name.h"

#include <cerrno>
#include <cstdio>

#include "platform/host/host_path.h"
#include "platform/host/running_user.h"

namespace platform {

PinnedName::~PinnedName() {
  Release();
}

PinnedName::PinnedName(PinnedName&& other) noexcept
    : exists(other.exists),
      file(other.file),
      host_(other.host_),
      directory_(other.directory_),
      directoryPath_(std::move(other.directoryPath_)),
      name_(std::move(other.name_)) {
  other.directory_ = -1;
}

PinnedName& PinnedName::operator=(PinnedName&& other) noexcept {
  if (this != &other) {
    Release();
    exists = other.exists;
    file = other.file;
    host_ = other.host_;
    directory_ = other.directory_;
    directoryPath_ = std::move(other.directoryPath_);
    name_ = std::move(other.name_);
    other.directory_ = -1;
  }
  return *this;
}

void PinnedName::Release() noexcept {
  // A directory opened for reading only loses nothing when its close fails.
  if (directory_ >= 0) static_cast<void>(host_->CloseDirectory(directory_));
  directory_ = -1;
}

std::string PinnedName::Path() const {
  return JoinHostPath(directoryPath_, name_);
}

int PinnedName::CheckUnchanged() const {
  if (!IsSet()) return EBADF;
  HostFileStatus now;
  const int looked = host_->StatusAt(directory_, name_, &now);
  if (looked == ENOENT) return exists ? ESTALE : 0;
  if (looked != 0) return looked;
  if (!exists || now.isSymbolicLink != file.isSymbolicLink || now.device != file.device ||
      now.inode != file.inode)
    return ESTALE;
  return 0;
}

int PinName(HostFiles& host, const std::string& path, PinnedName* out) {
  *out = PinnedName();
  int directory = -1;
  if (int err = host.OpenDirectory(HostDirectoryOf(path), &directory); err != 0) return err;
  out->host_ = &host;
  out->directory_ = directory;
  out->directoryPath_ = HostDirectoryOf(path);
  out->name_ = HostFileNameOf(path);
  const int looked = host.StatusAt(directory, out->name_, &out->file);
  if (looked == ENOENT) return 0;
  if (looked != 0) {
    out->Release();
    return looked;
  }
  out->exists = true;
  return 0;
}

int PinDirectoryOf(HostFiles& host, const std::string& path, PinnedName* out) {
  *out = PinnedName();
  int directory = -1;
  if (int err = host.OpenDirectory(HostDirectoryOf(path), &directory); err != 0) return err;
  out->host_ = &host;
  out->directory_ = directory;
  out->directoryPath_ = HostDirectoryOf(path);
  out->name_ = HostFileNameOf(path);
  return 0;
}

int PinFile(HostFiles& host, const std::string& path, PinnedName* out, RefusedLink* refused,
            const RunningIdentity* who) {
  // As many links as the host itself follows in one name before it gives up.
  constexpr int kMostLinks = 40;
  RunningIdentity identity;
  bool known = who != nullptr;
  if (known) identity = *who;
  std::string name = path;
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    if (int err = PinName(host, name, out); err != 0) return err;
    if (!out->exists || !out->file.isSymbolicLink) return 0;
    HostFileStatus directory;
    if (int err = host.StatusAt(out->Directory(), ".", &directory); err != 0) return err;
    if (!known) {
      identity = ProcessIdentity();
      known = true;
    }
    std::string points;
    if (int err = host.ReadLinkAt(out->Directory(), out->Name(), &points); err != 0) return err;
    if (!MayFollowLink(out->file, directory, identity)) {
      *refused = {out->Path(), points, out->file.owner, out->DirectoryPath(), directory};
      out->Release();
      return EACCES;
    }
    if (points.empty()) return ENOENT;
    name = points.front() == '/' ? points : JoinHostPath(out->DirectoryPath(), points);
  }
  out->Release();
  return ELOOP;
}

std::string DescribeRefusedLink(const RefusedLink& refused, const RunningIdentity& who) {
  const HostFileStatus& directory = refused.directoryStatus;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(directory.mode & 07777));
  std::string why;
  if ((directory.mode & 01000) != 0)
    why = "it is sticky, a directory users share";
  else if ((directory.mode & 0002) != 0)
    why = "every user may write it";
  else if (directory.owner != who.user && directory.owner != 0)
    why = "it belongs to " + DescribeUser(directory.owner);
  else
    why = "the group " + DescribeGroup(directory.group) +
          " may write it, and it is not the private group of " + DescribeUser(who.user);
  return "the symbolic link " + refused.link + " (to " + refused.target + ") belongs to " +
         DescribeUser(refused.owner) + ", and users other than " +
         (who.user == 0 ? std::string("root") : DescribeUser(who.user) + " and root") +
         " can write its directory " + refused.directory + " (mode " + mode + "; " + why +
         "): there a link is followed only when it belongs to the user running the program or to "
         "root, the kernel's protected_symlinks rule; remove the link, or replace it by one that "
         "user or root owns";
}

void RaiseRefusedLink(FailureContext& context, const RefusedLink& refused) {
  const HostFailure refusal{"follow the symbolic link", refused.link, EACCES};
  context.HostFailed(refusal);
  context.SetHint(DescribeRefusedLink(refused, ProcessIdentity()));
  RaiseRunTimeError(DosError::AccessDenied, kRefusedLinkPlace, &refusal);
}

void RaiseChangedName(FailureContext& context, const std::string& path, ErrorPlace place) {
  context.ForgetHostFailure();
  context.SetHint(path +
                  " no longer names the file that was checked, backed up and read: something "
                  "renamed another file or a symbolic link over it during the run; nothing was "
                  "renamed over it and the new file was removed: look at what stands there now "
                  "before you run again");
  RaiseRunTimeError(DosError::AccessDenied, place);
}

PlaceTable PinnedNamePlaces() {
  static constexpr ErrorPlaceInfo kPlaces[] = {kRefusedLinkPlace, kChangedNamePlace,
                                               kChangedBackupPlace};
  return {"platform/dosfs/pinned_name", kPlaces};
}

}  // namespace platform
