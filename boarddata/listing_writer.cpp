#include "boarddata/listing_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "boarddata/backup_name.h"
#include "boarddata/board_places.h"
#include "platform/dosfs/block_copy.h"
#include "platform/host/host_path.h"
#include "platform/replace/owner_turns.h"

namespace boarddata {

namespace {

using platform::DosError;
using platform::ErrorPlace;
using platform::ErrorPlaceInfo;

// In the segment of the listing's backup (board_places.cpp says why).
constexpr ErrorPlaceInfo kCleanUpPlace{{0x000C, 0x0060},
                                       "removing what an interrupted run left beside a listing",
                                       "make the listing's directory writable"};
constexpr ErrorPlaceInfo kRewritePlace{
    .place = {0x000C, 0x0070},
    .doing = "finishing the rewrite of a listing that an interrupted run left half done",
    .fix =
        "make room on the disk or let the listing be written, and run again: its complete "
        "new content is kept beside it (.<listing>.lstready) until the rewrite is done",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kReadyPlace{
    .place = {0x000C, 0x0080},
    .doing =
        "bringing a listing's complete new content to disk before it is copied into the "
        "listing",
    .fix = "make room on the disk and run again: the listing is untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kCopiedBackupPlace{
    .place = {0x000C, 0x0090},
    .doing = "copying a listing to its backup before it is rewritten in place",
    .fix =
        "make room on the disk for a copy of the listing and run again: the listing is "
        "untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kOwnRewritePlace{
    .place = {0x000C, 0x00A0},
    .doing =
        "rewriting a listing in place with its complete new content (its owner cannot be "
        "given to a new file)",
    .fix =
        "make room on the disk or let the listing be written, and run again: the listing may "
        "be half written, but its complete new content is kept beside it "
        "(.<listing>.lstready), and the next run finishes the rewrite before anything else",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kAfterRewritePlace{
    {0x000C, 0x00B0},
    "removing the complete new content or the backup of a listing just rewritten in place",
    "make the listing's directory writable: the listing already holds its new content, and "
    "the next run removes what is left beside it"};
constexpr ErrorPlaceInfo kComparePlace{
    {0x000C, 0x00C0},
    "reading a listing to compare it with its new content",
    "an I/O error, or something else changed the listing during the run: check the disk"};
constexpr ErrorPlaceInfo kSharedPartPlace{
    .place = {0x000C, 0x00D0},
    .doing = "copying the part a listing's new content shares with it into its new file",
    .fix = "make room on the disk and run again: the listing is untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kUnchangedPlace{
    {0x000C, 0x00E0},
    "removing the new file, or the backup, of a listing whose content stays as it is",
    "make the listing's directory writable: the listing already holds its new content"};
constexpr ErrorPlaceInfo kPlaces[] = {kCleanUpPlace,      kRewritePlace,    kReadyPlace,
                                      kCopiedBackupPlace, kOwnRewritePlace, kAfterRewritePlace,
                                      kComparePlace,      kSharedPartPlace, kUnchangedPlace};

constexpr std::size_t kCompareBlock = 64 * 1024;

// Why a file at one of the programs' own names cannot be one that this user's runs made,
// in words ("a symbolic link"); "" when it can be. A ready file is the running user's
// own with one name. A new file may also have the owner of the listing it was given
// (`listing`, when there is one) and be a second name of the listing (the backup a killed
// run had linked but not yet renamed).
std::string NotOwnFile(const platform::HostFileStatus& status, std::uint32_t runningUser,
                       const platform::HostFileStatus* listing = nullptr) {
  if (status.isSymbolicLink) return "a symbolic link";
  if (status.isDirectory) return "a directory";
  if (!status.isRegular) return "a FIFO, a device or a socket";
  if (status.owner != runningUser && (listing == nullptr || status.owner != listing->owner))
    return "a file of another user (user " + std::to_string(status.owner) + ")";
  const bool isListing =
      listing != nullptr && listing->device == status.device && listing->inode == status.inode;
  if (status.links != 1 && !isListing)
    return "a file with " + std::to_string(status.links) + " names (hard links)";
  return {};
}

// Reads up to `size` bytes, fewer only at the end of the file.
std::size_t ReadFull(platform::DosFiles& files, platform::DosFile& file, char* buffer,
                     std::size_t size) {
  std::size_t total = 0;
  while (total < size) {
    std::size_t got = 0;
    platform::CheckDos(files.Read(file, buffer + total, size - total, &got), kRewritePlace);
    if (got == 0) break;
    total += got;
  }
  return total;
}

// The listing a ready file beside it is the complete new content of.
struct RewriteTarget {
  std::string path;  // its file, symbolic links resolved
  std::string_view dosName;
  // Its backup, which holds what the rewrite started from; "" when it has none.
  std::string backupPath;
};

// Why a copied backup was not made, as a number: a short copy is a full disk (101), as
// any other write's; a backup not created is what its host call failed with.
platform::DosResult CopiedBackupError(platform::DosFiles& files, const ListingBackup& copied) {
  if (copied.result == CopyResult::ShortCopy)
    return copied.shortWrite ? platform::DosResult(DosError::DiskWriteError, *copied.shortWrite)
                             : platform::DosResult(DosError::DiskWriteError);
  const platform::HostFailure* failure = files.Failure().LastHostFailure();
  if (failure == nullptr || failure->err <= 0) return DosError::AccessDenied;
  return {platform::DosErrorFromErrno(failure->err, DosError::AccessDenied), *failure};
}

// Looks beside one name after another; each directory is read once.
class InterruptedRunCleanUp {
 public:
  InterruptedRunCleanUp(platform::DosFiles& files, platform::Diagnostics& diagnostics,
                        const std::function<void(const std::string&)>& wouldDo)
      : files_(files), diagnostics_(diagnostics), wouldDo_(wouldDo) {}

  // Cleans up beside the file `dosName` names (beside the place it is to take, when it
  // does not exist yet); a name that cannot name a file, or names a directory, a FIFO or
  // a device, is left alone: no run can have written such a listing anew. `backedUp`:
  // the walk backs the file up (a listing of the table, not the main listing).
  void Beside(std::string_view dosName, bool backedUp) {
    // A file that is not there yet (a main listing before the first run) may still have
    // new files beside the place it is to take.
    platform::ResolvedName name = files_.ResolveExisting(dosName);
    RewriteTarget target{{}, dosName, {}};
    platform::HostFileStatus status;
    bool exists = false;
    if (name.error == DosError::None) {
      if (files_.Host().RealPath(name.hostPath, &target.path) != 0) return;
      if (files_.Host().Status(target.path, &status) != 0 || !status.isRegular) return;
      exists = true;
    } else {
      name = files_.ResolveForCreate(dosName);
      if (name.error != DosError::None) return;
      // A symbolic link to nothing: the file is to be made where the link points.
      if (platform::DanglingLinkTarget(files_.Host(), name.hostPath, &target.path) != 0) return;
    }
    // The backup's name as the walk resolves it: its new files are named after it.
    const ShortText backupName = BackupName(dosName);
    const platform::ResolvedName backup = files_.ResolveForCreate(backupName.View());
    if (backedUp && backup.error == DosError::None) target.backupPath = backup.hostPath;
    const platform::HostFileStatus* listing = exists ? &status : nullptr;
    // New files and the ready file of the listing lie beside the file it names; the new
    // files of its backup beside the backup.
    InDirectory(platform::HostDirectoryOf(target.path), platform::HostFileNameOf(target.path),
                &target, listing);
    if (backup.error == DosError::None)
      InDirectory(platform::HostDirectoryOf(backup.hostPath),
                  platform::HostFileNameOf(backup.hostPath), nullptr, listing);
  }

 private:
  // The names in `directory` that may be the programs' own, as it was first read: a
  // snapshot, never brought up to date. That is enough: the board lock keeps every other
  // run out, this run has written nothing yet, and a name that an earlier look of this
  // clean-up removed is passed over when it is met again.
  const std::vector<std::string>& NamesIn(const std::string& directory) {
    auto found = names_.find(directory);
    if (found != names_.end()) return found->second;
    std::vector<std::string> names;
    // A directory that cannot be read holds nothing this run could clean up.
    if (files_.Host().ListDirectory(directory, &names) != 0) names.clear();
    std::erase_if(names, [](const std::string& name) { return name.empty() || name[0] != '.'; });
    return names_.emplace(directory, std::move(names)).first->second;
  }

  // `target`: the listing whose ready file may lie here; nullptr beside a backup.
  void InDirectory(const std::string& directory, std::string_view base, const RewriteTarget* target,
                   const platform::HostFileStatus* listing) {
    for (const std::string& name : NamesIn(directory)) {
      const std::string path = platform::JoinHostPath(directory, name);
      if (target != nullptr && platform::IsReadyNameOf(name, base))
        ReadyFile(path, *target);
      else if (platform::IsNewNameOf(name, base))
        NewFile(path, listing);
    }
  }

  // Something at one of the programs' own names that they did not make: another user's
  // doing, never read, written or removed.
  void LeftAlone(const std::string& path, const std::string& what, std::string_view kind) {
    if (!diagnostics_.First("left alone: " + path)) return;
    diagnostics_.Write(path + " is " + what + ", not " + std::string(kind) +
                       " of this user's runs; left alone");
  }

  // A new file that an interrupted run left: removed.
  void NewFile(const std::string& path, const platform::HostFileStatus* listing) {
    platform::HostFileStatus status;
    const int looked = files_.Host().LinkStatus(path, &status);
    // Gone already: an earlier name of the table shared the name's base.
    if (looked == ENOENT) return;
    if (looked != 0)
      platform::RaiseRunTimeError(platform::DosErrorFromErrno(looked, DosError::AccessDenied),
                                  kCleanUpPlace);
    if (const std::string what = NotOwnFile(status, files_.Host().RunningUser(), listing);
        !what.empty())
      return LeftAlone(path, what, "a new file");
    if (WouldDo("remove " + path + ", a new file an interrupted run left")) return;
    const platform::DosResult error = files_.EraseHostPath(path);
    if (error != DosError::None && error != DosError::FileNotFound)
      platform::RaiseRunTimeError(error, kCleanUpPlace);
  }

  // Opens the ready file at `path` when it is one of this user's runs; false when
  // there is none there, or something else that is left alone.
  bool OpenReady(const std::string& path, platform::DosFile* ready,
                 platform::HostFileStatus* status) {
    // Only a regular file is opened at all: a FIFO or a device is not even touched.
    const int looked = files_.Host().LinkStatus(path, status);
    // Finished already: the listing is named twice in the table.
    if (looked == ENOENT) return false;
    if (looked == 0 && status->isRegular) {
      const platform::HostResult err = files_.OpenOwnHostPath(path, ready, status);
      if (err == ENOENT) return false;
      if (err == ELOOP) {
        // Made a link after the look.
        status->isRegular = false;
        status->isSymbolicLink = true;
      } else if (err != 0) {
        platform::RaiseRunTimeError(err.AsDosError(DosError::AccessDenied), kRewritePlace);
      }
    } else if (looked != 0) {
      platform::RaiseRunTimeError(platform::DosErrorFromErrno(looked, DosError::AccessDenied),
                                  kRewritePlace);
    }
    const std::string what = NotOwnFile(*status, files_.Host().RunningUser());
    if (what.empty()) return true;
    if (ready->IsOpen()) platform::CheckDos(files_.Close(*ready), kRewritePlace);
    LeftAlone(path, what, "a ready file");
    return false;
  }

  // The complete new content of a rewrite in place that an interrupted run left at
  // `path`: applied only over an incomplete rewrite of the listing.
  void ReadyFile(const std::string& path, const RewriteTarget& target) {
    platform::DosFile ready;
    platform::HostFileStatus readyStatus;
    if (!OpenReady(path, &ready, &readyStatus)) return;
    const Comparison comparison = Compare(ready, target);
    if (wouldDo_) {
      // A dry run compares, as the run would, and tells what it found.
      if (listing_.IsOpen()) platform::CheckDos(files_.Close(listing_), kRewritePlace);
      if (ready.IsOpen()) platform::CheckDos(files_.Close(ready), kRewritePlace);
      WouldDo(StepOf(comparison, path, target));
      return;
    }
    switch (comparison) {
      case Comparison::Equal:
        // The rewrite was done; only the ready file's removal was not.
        break;
      case Comparison::Prefix:
        // Appended to the listing, which holds the first part already.
        Append(ready, target);
        break;
      case Comparison::Original:
      case Comparison::OldTail:
      case Comparison::Other: {
        // The rewrite had not begun, the disk lost the emptying of the listing (its new
        // content stands over the end of its old one), or the disk lost part of what was
        // written (a power cut tears unsynced writes): it is done anew. Content that is
        // none of these is kept aside first, so that nothing is lost whatever it was.
        if (comparison == Comparison::Other) KeepAside(target);
        platform::DosFile again;
        platform::HostFileStatus againStatus;
        if (!OpenReady(path, &again, &againStatus)) return;
        if (againStatus.device != readyStatus.device || againStatus.inode != readyStatus.inode)
          platform::RaiseRunTimeError(DosError::AccessDenied, kRewritePlace);
        platform::RewriteInPlace(files_, again, target.path, kRewritePlace, target.dosName);
        break;
      }
      case Comparison::Newer:
        SetAside(path, target);
        return;
    }
    const std::string directory = platform::HostDirectoryOf(path);
    platform::CheckDos(files_.EraseHostPath(path), kCleanUpPlace);
    platform::CheckDos(files_.SyncDirectory(directory), kCleanUpPlace);
  }

  enum class Comparison {
    Equal,     // the listing holds the ready content
    Prefix,    // the listing holds a first part of it (none: an empty or missing listing)
    Original,  // the listing holds its backup's content: what the rewrite started from
    OldTail,   // the ready content, then the rest of its backup's content behind it
    Newer,     // the ready content and more behind it: the board wrote to it afterwards
    Other,     // none of these: torn by a power cut, or rewritten by someone else
  };

  static std::string StepOf(Comparison comparison, const std::string& path,
                            const RewriteTarget& target) {
    switch (comparison) {
      case Comparison::Equal:
        return "remove " + path + ", which an interrupted run left after its rewrite in place of " +
               target.path + " was done";
      case Comparison::Newer:
        return "keep " + path + " aside, not applied: " + target.path +
               " holds the content it gives and more behind it";
      case Comparison::Other:
        return "keep the content of " + target.path + " aside, then finish its rewrite in place " +
               "from " + path + ", which an interrupted run left";
      default:
        return "finish the rewrite in place of " + target.path + " from " + path +
               ", which an interrupted run left";
    }
  }

  // Compares the listing with the ready file (and its backup) in blocks; `ready` stays
  // open, read up to the end of the listing's length, for Append; the listing is left
  // open in listing_ at its end.
  Comparison Compare(platform::DosFile& ready, const RewriteTarget& target) {
    listing_ = platform::DosFile();
    platform::HostFileStatus status;
    const int looked = files_.Host().Status(target.path, &status);
    if (looked == ENOENT) {
      tail_ = ReadFull(files_, ready, readyBlock_.data(), readyBlock_.size());
      return Comparison::Prefix;
    }
    if (looked != 0)
      platform::RaiseRunTimeError(platform::DosErrorFromErrno(looked, DosError::AccessDenied),
                                  kRewritePlace);
    platform::CheckDos(files_.OpenHostPathForUpdate(target.path, &listing_, target.dosName),
                       kRewritePlace);
    platform::DosFile backup;
    platform::HostFileStatus backupStatus;
    const bool hasBackup = !target.backupPath.empty() &&
                           files_.Host().LinkStatus(target.backupPath, &backupStatus) == 0 &&
                           backupStatus.isRegular &&
                           files_.OpenHostPath(target.backupPath, &backup) == DosError::None;
    // What the listing's bytes so far are: the same as the ready content's at the same
    // places (as far as the ready content goes), as the backup's, and, behind the end of
    // the ready content, as the backup's.
    bool sameAsReady = true;
    bool readyEnded = false;
    bool sameAsBackup = hasBackup;
    bool tailAsBackup = hasBackup;
    for (;;) {
      const std::size_t got =
          ReadFull(files_, listing_, listingBlock_.data(), listingBlock_.size());
      if (got == 0) break;
      std::size_t fromReady = 0;
      if (!readyEnded) {
        fromReady = ReadFull(files_, ready, readyBlock_.data(), got);
        if (fromReady < got) readyEnded = true;
        if (sameAsReady)
          sameAsReady = std::memcmp(listingBlock_.data(), readyBlock_.data(), fromReady) == 0;
      }
      if (sameAsBackup || tailAsBackup) {
        const std::size_t fromBackup = ReadFull(files_, backup, backupBlock_.data(), got);
        if (fromBackup < got) {
          sameAsBackup = tailAsBackup = false;
        } else {
          sameAsBackup =
              sameAsBackup && std::memcmp(listingBlock_.data(), backupBlock_.data(), got) == 0;
          tailAsBackup =
              tailAsBackup && std::memcmp(listingBlock_.data() + fromReady,
                                          backupBlock_.data() + fromReady, got - fromReady) == 0;
        }
      }
      if (!sameAsReady && !sameAsBackup) break;
    }
    // A backup that goes on past the listing's end holds more than the listing.
    if ((sameAsBackup || tailAsBackup) && ReadFull(files_, backup, backupBlock_.data(), 1) != 0)
      sameAsBackup = tailAsBackup = false;
    if (backup.IsOpen()) platform::CheckDos(files_.Close(backup), kRewritePlace);
    if (sameAsReady && !readyEnded) {
      tail_ = ReadFull(files_, ready, readyBlock_.data(), readyBlock_.size());
      if (tail_ != 0) return Comparison::Prefix;
      platform::CheckDos(files_.Close(listing_), kRewritePlace);
      platform::CheckDos(files_.Close(ready), kRewritePlace);
      return Comparison::Equal;
    }
    platform::CheckDos(files_.Close(listing_), kRewritePlace);
    platform::CheckDos(files_.Close(ready), kRewritePlace);
    if (sameAsBackup) return Comparison::Original;
    if (sameAsReady) return tailAsBackup ? Comparison::OldTail : Comparison::Newer;
    return Comparison::Other;
  }

  // Writes the rest of the ready content after what the listing holds, and brings the
  // listing to disk.
  void Append(platform::DosFile& ready, const RewriteTarget& target) {
    if (!listing_.IsOpen()) {
      // No listing at all: it is made anew, whole.
      platform::CheckDos(files_.Create(platform::ResolvedName{DosError::None, target.path},
                                       &listing_, target.dosName),
                         kRewritePlace);
    }
    const platform::WriteOutcome outcome = files_.Write(listing_, readyBlock_.data(), tail_);
    if (outcome.error != DosError::None) platform::RaiseRunTimeError(outcome.error, kRewritePlace);
    if (outcome.diskFull)
      platform::RaiseRunTimeError(DosError::DiskWriteError, kRewritePlace,
                                  outcome.failure ? &*outcome.failure : nullptr);
    if (const platform::CopyOutcome copied =
            platform::CopyBytes(files_, ready, listing_, kRewritePlace, kRewritePlace);
        !copied)
      platform::RaiseRunTimeError(DosError::DiskWriteError, kRewritePlace, copied.ShortWrite());
    platform::CheckDos(files_.Sync(listing_), kRewritePlace);
    platform::CheckDos(files_.Close(ready), kRewritePlace);
    platform::CheckDos(files_.Close(listing_), kRewritePlace);
  }

  // The listing holds content that is neither what the interrupted rewrite started from
  // nor a part of what it was to give: before it is rewritten, a copy of it goes beside
  // it, brought to disk, and standard error says where.
  void KeepAside(const RewriteTarget& target) {
    platform::DosFile in;
    platform::CheckDos(files_.OpenHostPath(target.path, &in, target.dosName), kRewritePlace);
    platform::DosFile out;
    std::string kept;
    for (int attempt = 1;; ++attempt) {
      kept = platform::KeptNameOf(target.path, attempt);
      const platform::HostResult err = files_.CreateNewHostPath(kept, &out);
      if (err == 0) break;
      if (err != EEXIST)
        platform::RaiseRunTimeError(err.AsDosError(DosError::AccessDenied), kRewritePlace);
      files_.Failure().ForgetHostFailure();
    }
    if (const platform::CopyOutcome copied =
            platform::CopyBytes(files_, in, out, kRewritePlace, kRewritePlace);
        !copied)
      platform::RaiseRunTimeError(DosError::DiskWriteError, kRewritePlace, copied.ShortWrite());
    platform::CheckDos(files_.Sync(out), kRewritePlace);
    platform::CheckDos(files_.Close(in), kRewritePlace);
    platform::CheckDos(files_.Close(out), kRewritePlace);
    platform::CheckDos(files_.SyncDirectory(platform::HostDirectoryOf(kept)), kRewritePlace);
    diagnostics_.Write(target.path +
                       " holds neither what an interrupted rewrite in place started from nor a "
                       "part of what it was to give (a power cut may have torn it): it is "
                       "rewritten from that rewrite's complete content, and what it held is "
                       "kept as " +
                       kept);
  }

  // The listing holds newer content than the ready file: it stays as it is, and the
  // ready file goes where no run applies it.
  void SetAside(const std::string& path, const RewriteTarget& target) {
    std::string aside;
    for (int attempt = 1;; ++attempt) {
      aside = platform::SetAsideNameOf(path, attempt);
      platform::HostFileStatus status;
      if (files_.Host().LinkStatus(aside, &status) == ENOENT) break;
    }
    platform::CheckDos(files_.Rename(path, aside), kCleanUpPlace);
    platform::CheckDos(files_.SyncDirectory(platform::HostDirectoryOf(path)), kCleanUpPlace);
    diagnostics_.Write(target.path +
                       " holds other content than an interrupted rewrite left it, so it was "
                       "left as it is; the content that rewrite was to give it is kept aside "
                       "as " +
                       aside);
  }

  // A dry run tells the step, once, and takes none: true then.
  bool WouldDo(const std::string& step) {
    if (!wouldDo_) return false;
    if (told_.insert(step).second) wouldDo_(step);
    return true;
  }

  platform::DosFiles& files_;
  platform::Diagnostics& diagnostics_;
  const std::function<void(const std::string&)>& wouldDo_;
  std::set<std::string> told_;
  std::map<std::string, std::vector<std::string>> names_;
  // The blocks of a comparison: constant memory, whatever the listing's size.
  // Blocks for a ready file's comparisons, made when one is found (most runs find none).
  struct Block {
    char* data() {
      if (!bytes) bytes = std::make_unique_for_overwrite<char[]>(kCompareBlock);
      return bytes.get();
    }
    static constexpr std::size_t size() { return kCompareBlock; }
    std::unique_ptr<char[]> bytes;
  };
  Block listingBlock_;
  Block readyBlock_;
  Block backupBlock_;
  platform::DosFile listing_;  // open from Compare to Append
  std::size_t tail_ = 0;       // the ready bytes read past the listing's end
};

}  // namespace

// The comparison of a listing's new content with what the listing holds, as the writer
// writes it: a block the listing holds at the same place is taken and not written. What
// the listing holds is read from it, block by block, or is known without a read
// (KnownContent). The memory is one block, whatever the listing's size.
class UnchangedContent final : public platform::BlockFilter {
 public:
  // Makes the new file in the place of `file`, where it is not open yet.
  using MakeFile = std::function<void(platform::DosFile& file)>;

  // The block holds one of the writer's blocks, as Take is handed them.
  UnchangedContent(platform::DosFiles& files, MakeFile makeFile)
      : files_(files),
        makeFile_(std::move(makeFile)),
        blockSize_(std::max(kCompareBlock, platform::TextWriter::kBlockSize)) {}
  UnchangedContent(const UnchangedContent&) = delete;
  UnchangedContent& operator=(const UnchangedContent&) = delete;

  // Compares from here on with the file `listing` pins; true when it does (the listing
  // is there and can be read), false when the new content is to be written as it comes.
  bool Start(const platform::PinnedName& listing) {
    Stop();
    if (!Comparable(listing)) return false;
    if (!OpenListing(listing)) return false;
    listing_ = &listing;
    mode_ = Mode::Reading;
    matched_ = 0;
    return true;
  }

  // Compares from here on with `known`, what the file `listing` pins is known to hold;
  // the listing is read only where `known` cannot tell. True when it compares.
  bool StartKnown(const platform::PinnedName& listing, const KnownContent& known) {
    Stop();
    if (!Comparable(listing)) return false;
    listing_ = &listing;
    known_ = known;
    mode_ = Mode::Known;
    matched_ = 0;
    rangeOffered_ = false;
    return true;
  }

  bool Take(platform::DosFile& file, const char* bytes, std::size_t size) override {
    if (mode_ == Mode::Known) {
      const std::string_view head = known_.head;
      if (known_.endsThere && matched_ == known_.bodyEnd) {
        // The listing ends here and the new content goes on.
        Differ(file);
        return false;
      }
      if (matched_ < head.size()) {
        const std::size_t inHead = std::min(size, head.size() - matched_);
        if (std::memcmp(head.data() + matched_, bytes, inHead) != 0) {
          Differ(file);
          return false;
        }
        if (inHead == size) {
          matched_ += size;
          return true;
        }
      }
      // The block runs past what is known. Where the body is still to come and the
      // listing ends with it, the new content is the longer one.
      if (known_.copiesBody && known_.endsThere && !rangeOffered_) {
        Differ(file);
        return false;
      }
      // Elsewhere the listing itself tells the rest.
      ReadFrom(matched_);
    }
    if (mode_ != Mode::Reading) return false;
    if (ReadFull(files_, current_, Block(), size, kComparePlace) == size &&
        std::memcmp(Block(), bytes, size) == 0) {
      matched_ += size;
      return true;
    }
    Differ(file);
    return false;
  }

  // The range of `in` the known content goes on with, behind its head: the same bytes
  // at the same place, taken unread.
  bool TakeRange(platform::DosFile& /*file*/, platform::DosFile& in, std::uint64_t offset,
                 std::uint64_t size) override {
    rangeOffered_ = true;
    if (mode_ != Mode::Known || &in != known_.body || matched_ != known_.head.size() ||
        offset != matched_ || offset + size != known_.bodyEnd)
      return false;
    matched_ += size;
    return true;
  }

  bool Taking() const override { return mode_ != Mode::Off; }

  // The new content is complete and `file` is its new file (or the place of one not made
  // yet): true when it is the listing's content byte for byte (`file` then holds
  // nothing); false when `file` holds all of the new content.
  bool Same(platform::DosFile& file) {
    if (mode_ == Mode::Known) {
      if (matched_ == known_.bodyEnd) {
        if (known_.endsThere) {
          Stop();
          return true;
        }
        // A 1Ah and what follows it stand behind the known bytes.
        Differ(file);
        return false;
      }
      // The listing holds the rest of the head at least.
      if (matched_ < known_.head.size()) {
        Differ(file);
        return false;
      }
      ReadFrom(matched_);
    }
    if (mode_ != Mode::Reading) return false;
    if (ReadFull(files_, current_, Block(), 1, kComparePlace) == 0) {
      platform::CheckDos(files_.Close(current_), kComparePlace);
      Stop();
      return true;
    }
    // The listing goes on past the new content's end.
    Differ(file);
    return false;
  }

  // Ends a comparison without a result (the run stops).
  void Stop() noexcept {
    if (current_.IsOpen()) static_cast<void>(files_.Close(current_));
    listing_ = nullptr;
    mode_ = Mode::Off;
  }

 private:
  enum class Mode {
    Off,      // not comparing: the new content is written as it comes
    Reading,  // the listing is open in current_, read up to matched_
    Known,    // compared with known_, nothing of the listing read
  };

  static bool Comparable(const platform::PinnedName& listing) {
    return listing.IsSet() && listing.exists && listing.file.isRegular;
  }

  // Opens the listing for reading in current_: false where it is to be written anew
  // without comparing.
  bool OpenListing(const platform::PinnedName& listing) {
    const DosError error = files_.OpenPinned(listing, platform::OpenAccess::Read, &current_);
    if (error == DosError::None) return true;
    // A listing this user may not read (it may write it) is written anew without
    // comparing, as it always was, and so is one whose name now names another file
    // (the rename over it refuses it); any other failure is the run-time error.
    if (error != DosError::AccessDenied && listing.CheckUnchanged() != ESTALE)
      platform::RaiseRunTimeError(error, kComparePlace);
    files_.Failure().ForgetHostFailure();
    return false;
  }

  // Goes on comparing by reading the listing, from byte `offset` on, where the known
  // content tells no more. A listing that cannot be read now is a run-time error: the
  // part found the same cannot be told apart from the rest any more.
  void ReadFrom(std::uint64_t offset) {
    platform::CheckDos(files_.OpenPinned(*listing_, platform::OpenAccess::Read, &current_),
                       kComparePlace);
    mode_ = Mode::Reading;
    for (std::uint64_t left = offset; left > 0;) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, kCompareBlock));
      const std::size_t got = ReadFull(files_, current_, Block(), want, kComparePlace);
      // A listing shorter than what it was found to hold: it changed under the run.
      if (got != want) platform::RaiseRunTimeError(DosError::DiskReadError, kComparePlace);
      left -= got;
    }
  }

  // Reads up to `size` bytes, fewer only at the end of the file.
  static std::size_t ReadFull(platform::DosFiles& files, platform::DosFile& file, char* buffer,
                              std::size_t size, const ErrorPlaceInfo& place) {
    std::size_t total = 0;
    while (total < size) {
      std::size_t got = 0;
      platform::CheckDos(files.Read(file, buffer + total, size - total, &got), place);
      if (got == 0) break;
      total += got;
    }
    return total;
  }

  // The first difference: the comparison ends, the new file is made where it is not
  // there yet, and the bytes found the same so far go into it.
  void Differ(platform::DosFile& file) {
    const Mode was = mode_;
    const platform::PinnedName* listing = listing_;
    mode_ = Mode::Off;
    listing_ = nullptr;
    if (current_.IsOpen()) platform::CheckDos(files_.Close(current_), kComparePlace);
    if (!file.IsOpen()) makeFile_(file);
    // A difference in the first block (a first run) shares nothing to copy.
    if (matched_ == 0) return;
    if (was == Mode::Known && matched_ <= known_.head.size()) {
      WriteShared(file, known_.head.data(), static_cast<std::size_t>(matched_));
      return;
    }
    // Read again from the listing's start.
    platform::DosFile from;
    platform::CheckDos(files_.OpenPinned(*listing, platform::OpenAccess::Read, &from),
                       kComparePlace);
    std::uint64_t left = matched_;
    while (left > 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(left, kCompareBlock));
      // The listing shorter than it was a moment ago: it changed under the run.
      if (ReadFull(files_, from, Block(), want, kComparePlace) != want)
        platform::RaiseRunTimeError(DosError::DiskReadError, kComparePlace);
      WriteShared(file, Block(), want);
      left -= want;
    }
    platform::CheckDos(files_.Close(from), kComparePlace);
  }

  void WriteShared(platform::DosFile& file, const char* bytes, std::size_t size) {
    const platform::WriteOutcome outcome = files_.Write(file, bytes, size);
    if (outcome.error != DosError::None || outcome.diskFull || outcome.stored != size)
      platform::RaiseRunTimeError(DosError::DiskWriteError, kSharedPartPlace);
  }

  platform::DosFiles& files_;
  MakeFile makeFile_;
  // Made when the listing is first read: a listing whose content is known needs none.
  char* Block() {
    if (!block_) block_ = std::make_unique_for_overwrite<char[]>(blockSize_);
    return block_.get();
  }
  std::size_t blockSize_;
  std::unique_ptr<char[]> block_;
  Mode mode_ = Mode::Off;
  const platform::PinnedName* listing_ = nullptr;
  KnownContent known_;
  platform::DosFile current_;  // Reading: the listing, read up to matched_
  std::uint64_t matched_ = 0;  // the bytes found the same
  bool rangeOffered_ = false;  // Known: TakeRange was asked since StartKnown
};

platform::PlaceTable ListingWriterPlaces() {
  return {"boarddata/listing_writer", kPlaces};
}

void CleanUpAfterInterruptedRuns(platform::DosFiles& files, const DirectoryTable& table,
                                 std::optional<std::string_view> mainListing,
                                 platform::Diagnostics& diagnostics,
                                 const std::function<void(const std::string&)>& wouldDo) {
  InterruptedRunCleanUp cleanUp(files, diagnostics, wouldDo);
  for (int entry = 1; entry <= DirectoryTable::kEntries; ++entry)
    cleanUp.Beside(table.DirFileName(entry).View(), /*backedUp=*/true);
  if (mainListing) cleanUp.Beside(*mainListing, /*backedUp=*/false);
}

ListingWriter::ListingWriter(platform::DosFiles& files, platform::CommitBatch& batch)
    : files_(files),
      batch_(batch),
      unchanged_(std::make_unique<UnchangedContent>(files, [this](platform::DosFile& file) {
        MakeNewFile();
        if (&file != &current_.file) file = std::move(current_.file);
      })) {}

ListingWriter::~ListingWriter() = default;

void ListingWriter::CommitIfPending(std::string_view dosName) {
  if (batch_.Empty() && !batch_.Erasing()) return;
  const platform::ResolvedName name = files_.ResolveExisting(dosName);
  std::string real;
  // A listing that is not there now is no new file's target either.
  if (name.error != DosError::None || files_.Host().RealPath(name.hostPath, &real) != 0) return;
  if (batch_.Replaces(real)) batch_.Commit();
  // Its backup is made anew under the name that may still be being erased.
  if (batch_.ErasingBackupOf(real)) batch_.WaitForErases();
}

void ListingWriter::Begin(std::string_view dosName, platform::TextWriter& writer, ErrorPlace place,
                          ListingBackup* backup, std::string_view backupName,
                          const KnownContent* known) {
  const platform::ResolvedName name = files_.ResolveForCreate(dosName);
  platform::CheckDos(name.error, place);
  // The listing's file as its backup pinned it: the name checked, backed up and read.
  platform::PinnedName* pinned = backup != nullptr ? &backup->listing : nullptr;
  // The checks of the new file's create, without the create.
  platform::CheckDos(platform::CreateReplacement(files_, name.hostPath, &current_, dosName, pinned,
                                                 /*dryRun=*/true),
                     place);
  if (dryRun_) {
    current_ = {};
    writer.Discard();
    return;
  }
  if (backup != nullptr && !backup->backupPath.empty() &&
      files_.Host().RealPath(platform::HostDirectoryOf(backup->backupPath),
                             &current_.backupDirectory) != 0)
    current_.backupDirectory = platform::HostDirectoryOf(backup->backupPath);
  place_ = place;
  backup_ = backup;
  dosName_ = dosName;
  backupName_ = backupName;
  const platform::PinnedName& target = current_.target;
  // The run's user does not change during the walk: asked once.
  if (!runningUser_) runningUser_ = files_.Host().RunningUser();
  const std::uint32_t running = *runningUser_;
  const bool madeLater = target.IsSet() && target.exists && target.file.isRegular &&
                         (running == 0 || target.file.owner == running);
  if (!madeLater) MakeNewFile();
  bool comparing = false;
  try {
    comparing = known != nullptr ? unchanged_->StartKnown(current_.target, *known)
                                 : unchanged_->Start(current_.target);
    if (!comparing && !current_.file.IsOpen()) MakeNewFile();
  } catch (const platform::RunTimeError&) {
    Abandon();
    throw;
  }
  if (!current_.file.IsOpen()) return writer.AttachPending(unchanged_.get());
  writer.Attach(std::move(current_.file));
  if (comparing) writer.SetFilter(unchanged_.get());
}

void ListingWriter::MakeNewFile() {
  platform::CheckDos(platform::CreateReplacementFile(files_, &current_), place_);
  StopUnlessRewritable(place_);
  if (!current_.keepsOwnership && backup_ != nullptr && backup_->linked) {
    // Rewriting in place would write through the linked backup too: the backup becomes
    // a copy of its own.
    // It is made from the listing's name again, which must still be the file checked.
    if (current_.target.CheckUnchanged() == ESTALE) {
      const std::string changed = current_.targetPath;
      Abandon();
      platform::RaiseChangedName(files_.Failure(), changed, platform::kChangedBackupPlace);
    }
    ListingBackup copied = MakeListingBackup(files_, dosName_, backupName_, BackupKind::Copy);
    if (copied.result != CopyResult::Complete) {
      const platform::DosResult error = CopiedBackupError(files_, copied);
      Abandon();
      platform::RaiseRunTimeError(error, kCopiedBackupPlace);
    }
    backup_->linked = false;
    // The backup's name now names the copy: whoever reads the old content again (the
    // rebuild's second pass) must find it pinned there.
    backup_->backup = std::move(copied.backup);
  }
}

void ListingWriter::StopUnlessRewritable(ErrorPlace place) {
  const int err = platform::CheckRewritableInPlace(files_.Host(), current_);
  if (err == 0) return;
  // Written in place it cannot be, and a new file cannot take its owner: the run stops
  // before the file is touched, with the error its create would have given.
  const std::string target = current_.targetPath;
  Abandon();
  if (err == EACCES || err == EPERM)
    files_.Failure().SetHint(
        platform::OwnerTurnsHint(files_.Host(), target, kBoardHintWords)
            .value_or(target +
                      " cannot be written by the user running the program, and a new file "
                      "cannot be given its owner: make it writable for that user, or give it to "
                      "that user"));
  // The open that found it not writable is the failed call told.
  const platform::HostFailure refused{"open for writing", target, err};
  platform::RaiseRunTimeError(platform::DosErrorFromErrno(err, DosError::AccessDenied), place,
                              &refused);
}

void ListingWriter::Finish(platform::TextWriter& writer, const std::string& eraseAfter) {
  if (dryRun_) return;
  const std::uint64_t bytes = writer.BytesWritten();
  current_.file = writer.Detach();
  if (unchanged_->Same(current_.file)) return LeaveUnchanged(eraseAfter);
  if (current_.keepsOwnership) {
    batch_.Add(std::move(current_), bytes, eraseAfter);
    current_ = {};
    if (batch_.Due()) batch_.Commit();
    return;
  }
  // In place: the listings before this one first, so the walk's order holds.
  batch_.Commit();
  // The listing's name must still be the file checked, backed up and read: the target of
  // a link put there since would be written.
  if (current_.target.IsSet() && current_.target.CheckUnchanged() == ESTALE) {
    const std::string changed = current_.targetPath;
    Abandon();
    platform::RaiseChangedName(files_.Failure(), changed, platform::kChangedNamePlace);
  }
  const std::string target = current_.targetPath;
  const std::string directory = platform::HostDirectoryOf(target);
  const std::string ready = platform::ReadyNameBeside(target);
  platform::HostFileStatus there;
  if (files_.Host().LinkStatus(ready, &there) == 0) {
    // The clean-up left it alone: it is none of this user's runs', and is not replaced.
    Abandon();
    files_.Failure().SetHint(ready + " is taken by something these programs did not make (" +
                             (there.isDirectory ? std::string("a directory") : "a file or a link") +
                             "): look at it and remove it");
    platform::RaiseRunTimeError(DosError::AccessDenied, kReadyPlace);
  }
  platform::CheckDos(files_.Sync(current_.file), kReadyPlace);
  platform::CheckDos(files_.Close(current_.file), kReadyPlace);
  platform::CheckDos(files_.Rename(current_.newPath, ready), kReadyPlace);
  current_.newPath = ready;
  platform::CheckDos(files_.SyncDirectory(directory), kReadyPlace);
  // A failure from here on leaves the listing half written, its complete new content
  // beside it for the next run's clean-up: a place of its own says so. The ready file is
  // read, never through a link, only while it is a regular file of this user with one
  // name, as the one just written there is.
  platform::DosFile in;
  platform::HostFileStatus status;
  if (const platform::HostResult err = files_.OpenOwnHostPath(ready, &in, &status); err != 0)
    platform::RaiseRunTimeError(err.AsDosError(DosError::AccessDenied), kOwnRewritePlace);
  if (!NotOwnFile(status, files_.Host().RunningUser()).empty())
    platform::RaiseRunTimeError(DosError::AccessDenied, kOwnRewritePlace);
  platform::RewriteInPlace(files_, in, target, kOwnRewritePlace, current_.dosName);
  // From here on the listing holds its new content on disk.
  current_ = {};
  platform::CheckDos(files_.EraseHostPath(ready), kAfterRewritePlace);
  platform::CheckDos(files_.SyncDirectory(directory), kAfterRewritePlace);
  if (!eraseAfter.empty()) {
    platform::CheckDos(files_.EraseHostPath(eraseAfter), kAfterRewritePlace);
    platform::CheckDos(files_.SyncDirectory(platform::HostDirectoryOf(eraseAfter)),
                       kAfterRewritePlace);
  }
}

void ListingWriter::LeaveUnchanged(const std::string& eraseAfter) {
  // The listing's name must still be the file compared: the backup goes only where the
  // listing holds its content.
  if (const int check = current_.target.CheckUnchanged(); check != 0) {
    const std::string changed = current_.targetPath;
    Abandon();
    if (check == ESTALE)
      platform::RaiseChangedName(files_.Failure(), changed, platform::kChangedNamePlace);
    platform::RaiseRunTimeError(platform::DosErrorFromErrno(check, DosError::AccessDenied),
                                kUnchangedPlace);
  }
  platform::Replacement done = std::move(current_);
  current_ = {};
  // A new file made before the comparison was never written, so never brought to disk:
  // it goes with nothing to sync, also when its close fails.
  if (!done.newPath.empty()) {
    const DosError closed = files_.Close(done.file);
    platform::CheckDos(files_.EraseHostPath(done.newPath), kUnchangedPlace);
    platform::CheckDos(closed, kUnchangedPlace);
  }
  if (eraseAfter.empty()) return;
  platform::CheckDos(files_.EraseHostPath(eraseAfter), kUnchangedPlace);
  const std::string directory = platform::HostDirectoryOf(eraseAfter);
  if (std::find(erasedDirectories_.begin(), erasedDirectories_.end(), directory) ==
      erasedDirectories_.end())
    erasedDirectories_.push_back(directory);
}

void ListingWriter::SyncErasedDirectories() {
  for (const std::string& directory : erasedDirectories_)
    platform::CheckDos(files_.SyncDirectory(directory), kUnchangedPlace);
  erasedDirectories_.clear();
}

void ListingWriter::Abandon() noexcept {
  unchanged_->Stop();
  if (current_.newPath.empty()) {
    current_ = {};
    return;
  }
  // The error that stops the run is the one told; a new file that stays is the next
  // run's clean-up.
  if (current_.file.IsOpen()) static_cast<void>(files_.Close(current_.file));
  // The ready file of a rewrite in place that has begun stays: the next run finishes it.
  if (!platform::IsReadyNameOf(platform::HostFileNameOf(current_.newPath),
                               platform::HostFileNameOf(current_.targetPath)))
    static_cast<void>(files_.EraseHostPath(current_.newPath));
  current_ = {};
}

}  // namespace boarddata
