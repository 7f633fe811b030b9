// New files committed together. The walk writes each new file without waiting for the
// disk and adds it here; a commit then brings the whole batch to disk and puts it in
// place: every new file synced, the new files renamed over their targets in the order
// they were added, the directories synced (with them what the walk made beside the
// files, such as linked backups, which a journal writes no later than the renames), the
// files to erase after the batch erased and their directories synced again. Where the
// host can erase on a thread of its own, the erases of one commit are made there while
// the walk goes on, and the next commit (or WaitForErases) waits for them first.
// A batch is due when its unwritten bytes reach the bound, or when it holds as many
// open files as it may.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/error_place.h"
#include "platform/replace/replacement_file.h"

namespace platform {

// When a batch is due. Measured on large boards: past a few MiB the batch saves no more
// time, and the extra disk room a run needs is one listing plus the byte bound; the
// file bound keeps the open files well below the host's limit. Tests set small bounds
// to make a run commit many batches.
struct BatchBounds {
  std::uint64_t bytes = 8 * 1024 * 1024;
  std::size_t files = 64;  // at least 1
};

class CommitBatch {
 public:
  explicit CommitBatch(DosFiles& files, BatchBounds bounds = {});
  // Removes the new files of a batch that was never committed (a run that stops).
  ~CommitBatch();
  CommitBatch(const CommitBatch&) = delete;
  CommitBatch& operator=(const CommitBatch&) = delete;

  // Adds a new file that holds `bytes` bytes not yet on disk and starts their write-back
  // (the commit's sync still makes them durable); `eraseAfter`, a host path or empty, is
  // erased once the new file is in place. The batch holds one new file per
  // target: a file that comes again is committed first (ListingWriter::CommitIfPending).
  void Add(Replacement replacement, std::uint64_t bytes, std::string eraseAfter = {});
  bool Due() const;
  bool Empty() const { return entries_.empty(); }
  // True when one of the batch's new files is to replace the file `targetPath`.
  bool Replaces(const std::string& targetPath) const;
  // True when the backup of the file `targetPath` (or of one whose path differs from it
  // only in letter case) may still be being erased: a walk that comes to that file again
  // waits for the erases before it backs the file up anew.
  bool ErasingBackupOf(const std::string& targetPath) const;
  bool Erasing() const { return !erasingFor_.empty(); }

  // Commits the batch as above. A failure raises the run-time error: the new files
  // before the failing one are still put in place (and their backups erased once they
  // are on disk); the rest are removed. The erases of the commit before are waited for
  // first: one of them that failed raises its error, and the new files are all removed.
  void Commit();
  // Waits for the erases that the last commit started and syncs their directories; a
  // failure raises the run-time error. A run calls it once its last commit is made; the
  // destructor waits for them too, but tells nothing.
  void WaitForErases();
  // Removes the new files without renaming any; failures are not reported (this runs
  // when the run stops for another error).
  void Discard() noexcept;

 private:
  struct Entry {
    Replacement replacement;
    std::string eraseAfter;
  };

  // Syncs each directory of `erased` once.
  void SyncErasedDirectories(const std::vector<std::string>& erased);

  DosFiles& files_;
  std::uint64_t byteBound_;
  std::size_t fileBound_;
  std::uint64_t bytes_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::string> erasingFor_;  // the targets whose backups the eraser has
  // The host's eraser, or none; declared last, so that it waits for its erases before
  // anything else of the batch goes.
  std::unique_ptr<BackgroundEraser> eraser_;
};

// The run-time error places raised here (segment 000Bh, 0010h to 0050h), with their words.
PlaceTable CommitBatchPlaces();

}  // namespace platform
