/*
 * Opens the directory of a host path, keeps its descriptor and does the later look-ups of the name
 * through that descriptor rather than through the path. The PinName and PinFile variants all come
 * down to PinDirectoryIn, which either opens a directory for one pin or asks HeldDirectories for
 * one that pins share through shared_ptr. PinFile repeats the pin for each symbolic link it may
 * follow. Before replacing a file, a caller asks CheckUnchanged; the last functions turn a refused
 * link or a changed name into a run-time error with a hint. The HostFiles object must outlive the
 * pins, since the last one to let go closes the descriptor through it.
 */
#include "platform/dosfs/pinned_name.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/dosfs/dos_file.h"
#include "platform/host/host_path.h"
#include "platform/host/running_user.h"

namespace platform {

HeldDirectory::~HeldDirectory() {
  // A directory opened for reading only loses nothing when its close fails.
  static_cast<void>(host_.CloseDirectory(descriptor_));
}

int HeldDirectories::Hold(const std::string& path, std::shared_ptr<const HeldDirectory>* out) {
  out->reset();
  // Entries whose directory is already closed go first, so the lock() below cannot give null.
  std::erase_if(held_, [](const Entry& entry) { return entry.directory.expired(); });
  auto found = std::find_if(held_.begin(), held_.end(),
                            [&](const Entry& entry) { return entry.path == path; });
  if (found != held_.end()) {
    std::shared_ptr<const HeldDirectory> directory = found->directory.lock();
    // The path must still lead to the directory held: one renamed away (and another put
    // in its place) is not the one the path names now.
    HostFileStatus now;
    if (host_.Status(path.empty() ? "." : path, &now) == 0 && now.isDirectory &&
        now.device == directory->device && now.inode == directory->inode) {
      *out = std::move(directory);
    } else {
      // Only the sharing ends here: pins that hold the old directory keep its descriptor, while
      // this call goes on to open the path anew.
      held_.erase(found);
      std::erase(kept_, directory);
    }
  }
  if (*out == nullptr) {
    int descriptor = -1;
    if (int err = host_.OpenDirectory(path, &descriptor); err != 0) return err;
    auto directory = std::make_shared<HeldDirectory>(host_, descriptor, path);
    // Which directory it is, for the pins that would share it later; one that cannot be
    // told is not shared.
    HostFileStatus status;
    if (host_.DescriptorStatus(descriptor, &status) != 0) {
      *out = std::move(directory);
      return 0;
    }
    directory->device = status.device;
    directory->inode = status.inode;
    // The entry holds a weak_ptr, so being listed does not keep the directory open; only pins and
    // kept_ do.
    held_.push_back({path, directory});
    *out = std::move(directory);
  }
  // Kept for later pins, the last used last; the one used longest ago goes first.
  std::erase(kept_, *out);
  // With A, B, C, D kept, holding E drops A and leaves B, C, D, E; holding B again then gives C,
  // D, E, B. A dropped directory closes only if no pin holds it.
  if (kept_.size() == kKept) kept_.erase(kept_.begin());
  kept_.push_back(*out);
  return 0;
}

void HeldDirectories::LetGo() noexcept {
  kept_.clear();
}

PinnedName::~PinnedName() = default;
PinnedName::PinnedName(PinnedName&& other) noexcept = default;
PinnedName& PinnedName::operator=(PinnedName&& other) noexcept = default;

// The name, the directory's path, `exists` and `file` stay, so Path() still answers, but
// Directory() must not be called any more.
void PinnedName::Release() noexcept {
  directory_.reset();
}

std::string PinnedName::Path() const {
  return JoinHostPath(directoryPath_, name_);
}

// Compares identity, not content: a file rewritten in place passes, while another file renamed
// over the name has a different inode and gives ESTALE. The link itself is looked at, so a link
// put in the file's place is noticed too.
int PinnedName::CheckUnchanged() const {
  if (!IsSet()) return EBADF;
  HostFileStatus now;
  const int looked = host_->StatusAt(Directory(), name_, &now);
  if (looked == ENOENT) return exists ? ESTALE : 0;
  if (looked != 0) return looked;
  if (!exists || now.isSymbolicLink != file.isSymbolicLink || now.device != file.device ||
      now.inode != file.inode)
    return ESTALE;
  return 0;
}

int PinNameIn(HostFiles& host, HeldDirectories* held, const std::string& path, PinnedName* out) {
  if (int err = PinDirectoryIn(host, held, path, out); err != 0) return err;
  const int looked = host.StatusAt(out->Directory(), out->name_, &out->file);
  // A missing name is still a usable pin: the directory is held and `exists` stays false, so the
  // caller can create the name there.
  if (looked == ENOENT) return 0;
  if (looked != 0) {
    out->Release();
    return looked;
  }
  out->exists = true;
  return 0;
}

int PinDirectoryIn(HostFiles& host, HeldDirectories* held, const std::string& path,
                   PinnedName* out) {
  *out = PinnedName();
  // Split once, so that the directory opened and the name looked up in it come from the same path.
  const std::string directoryPath = HostDirectoryOf(path);
  std::shared_ptr<const HeldDirectory> directory;
  if (held != nullptr) {
    if (int err = held->Hold(directoryPath, &directory); err != 0) return err;
  } else {
    int descriptor = -1;
    if (int err = host.OpenDirectory(directoryPath, &descriptor); err != 0) return err;
    directory = std::make_shared<HeldDirectory>(host, descriptor, directoryPath);
  }
  out->host_ = &host;
  out->directory_ = std::move(directory);
  out->directoryPath_ = directoryPath;
  out->name_ = HostFileNameOf(path);
  return 0;
}

int PinDirectoryOf(HostFiles& host, const std::string& path, PinnedName* out) {
  return PinDirectoryIn(host, nullptr, path, out);
}

int PinDirectoryOf(DosFiles& files, const std::string& path, PinnedName* out) {
  return PinDirectoryIn(files.Host(), &files.Held(), path, out);
}

int PinName(HostFiles& host, const std::string& path, PinnedName* out) {
  return PinNameIn(host, nullptr, path, out);
}

int PinName(DosFiles& files, const std::string& path, PinnedName* out) {
  return PinNameIn(files.Host(), &files.Held(), path, out);
}

namespace {

int PinFileIn(HostFiles& host, HeldDirectories* held, const std::string& path, PinnedName* out,
              RefusedLink* refused, const RunningIdentity* who) {
  // As many links as the host itself follows in one name before it gives up.
  constexpr int kMostLinks = 40;
  RunningIdentity identity;
  bool known = who != nullptr;
  if (known) identity = *who;
  std::string name = path;
  // The first round looks at `path` itself, so 41 rounds allow 40 links followed; a link met in
  // the last round ends in ELOOP.
  for (int followed = 0; followed <= kMostLinks; ++followed) {
    if (int err = PinNameIn(host, held, name, out); err != 0) return err;
    if (!out->exists || !out->file.isSymbolicLink) return 0;
    HostFileStatus directory;
    // Asked through the open descriptor, so the rule judges the very directory in which the link
    // was found.
    if (int err = host.StatusAt(out->Directory(), ".", &directory); err != 0) return err;
    if (!known) {
      identity = ProcessIdentity();
      known = true;
    }
    std::string points;
    // Read before the rule decides, because the report of a refused link tells its target too.
    if (int err = host.ReadLinkAt(out->Directory(), out->Name(), &points); err != 0) return err;
    if (!MayFollowLink(out->file, directory, identity)) {
      *refused = {out->Path(), points, out->file.owner, out->DirectoryPath(), directory};
      out->Release();
      return EACCES;
    }
    if (points.empty()) return ENOENT;
    // A relative target counts from the link's own directory: DIR2 read from a link in /srv/bbs
    // becomes /srv/bbs/DIR2.
    name = points.front() == '/' ? points : JoinHostPath(out->DirectoryPath(), points);
  }
  out->Release();
  return ELOOP;
}

}  // namespace

int PinFile(HostFiles& host, const std::string& path, PinnedName* out, RefusedLink* refused,
            const RunningIdentity* who) {
  return PinFileIn(host, nullptr, path, out, refused, who);
}

int PinFile(DosFiles& files, const std::string& path, PinnedName* out, RefusedLink* refused,
            const RunningIdentity* who) {
  return PinFileIn(files.Host(), &files.Held(), path, out, refused, who);
}

std::string DescribeRefusedLink(const RefusedLink& refused, const RunningIdentity& who) {
  const HostFileStatus& directory = refused.directoryStatus;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(directory.mode & 07777));
  std::string why;
  // The first reason that fits is told, so mode 1777 is explained as sticky although every user
  // may write it. The last branch names the group without testing its write bit, so it relies on
  // the link having been refused.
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
  // No host call failed here; the refusal is put in the form of one, so that the context and the
  // error both carry the link's name and EACCES.
  const HostFailure refusal{"follow the symbolic link", refused.link, EACCES};
  context.HostFailed(refusal);
  context.SetHint(DescribeRefusedLink(refused, ProcessIdentity()));
  RaiseRunTimeError(DosError::AccessDenied, kRefusedLinkPlace, &refusal);
}

// The hint says that nothing was renamed and that the new file is gone, so the caller must have
// removed that file before this call, which does not return.
void RaiseChangedName(FailureContext& context, const std::string& path, ErrorPlace place) {
  context.ForgetHostFailure();
  context.SetHint(path +
                  " no longer names the file that was checked, backed up and read: something "
                  "renamed another file or a symbolic link over it during the run; nothing was "
                  "renamed over it and the new file was removed: look at what stands there now "
                  "before you run again");
  RaiseRunTimeError(DosError::AccessDenied, place);
}

// A new place declared for this module must be added to this array to be in the table.
PlaceTable PinnedNamePlaces() {
  static constexpr ErrorPlaceInfo kPlaces[] = {kRefusedLinkPlace, kChangedNamePlace,
                                               kChangedBackupPlace};
  return {"platform/dosfs/pinned_name", kPlaces};
}

}  // namespace platform
