// Writing a listing anew without ever rewriting it in place: its new content goes to a
// new file beside it (platform/replace/replacement_file.h), which the batch (platform/
// commit_batch.h) renames over the listing once it is on disk. Where the rename could
// not keep the listing's owner or group, the listing is rewritten in place instead, by
// steps that a later run can finish: the complete new content is first brought to disk
// under the listing's ready name, then copied into the listing, then removed.
//
// A listing whose new content is byte for byte what it holds is left as it is: the new
// content is compared with the listing as it is written, block by block, and nothing is
// written while the two agree; the new file is not even made then. At the first
// difference, or where the lengths differ, the new file is made, the part the two share
// is copied from the listing into it and the writing goes on there as usual. Where the
// caller knows what the listing holds (KnownContent), the comparison reads nothing.
//
// Before its walk, a run removes the new files that a killed or failed run of either
// program left beside the listings (only names of the programs' own pattern) and
// finishes every rewrite in place that such a run left half done.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boarddata/directory_list.h"
#include "boarddata/listing_backup.h"
#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"
#include "platform/process/diagnostics.h"
#include "platform/replace/commit_batch.h"
#include "platform/replace/replacement_file.h"

namespace boarddata {

class UnchangedContent;

// What a listing holds, known to the caller without a read: its first bytes, then the
// bytes of an open file from where they end up to `bodyEnd`, the same bytes at the same
// places (a backup that is the listing's file, or a copy just made of it, which the
// caller has read whole). A new content that copies that range behind its first bytes
// (TextWriter::CopyFrom of `body`) is compared without reading either file.
struct KnownContent {
  std::string_view head;              // the listing's bytes from its start
  platform::DosFile* body = nullptr;  // holds the listing's bytes from head.size() on
  std::uint64_t bodyEnd = 0;          // where those bytes end
  bool endsThere = true;              // false: the listing goes on behind bodyEnd
  // The caller hands that range to CopyFrom right behind the new content's first bytes:
  // first bytes longer than `head` then make a content longer than the listing.
  bool copiesBody = false;
};

class ListingWriter {
 public:
  ListingWriter(platform::DosFiles& files, platform::CommitBatch& batch);
  ~ListingWriter();
  ListingWriter(const ListingWriter&) = delete;
  ListingWriter& operator=(const ListingWriter&) = delete;

  // A dry run: Begin makes the checks of a real start and creates nothing, the writer
  // counts the new content and writes it nowhere, and Finish puts nothing in place.
  void SetDryRun(bool dryRun) { dryRun_ = dryRun; }

  // The listing `dosName` is about to be backed up and read again while the batch still
  // holds its new content (a listing named twice in the directory list): the batch is
  // committed first, so this pass backs up and reads what the earlier one wrote; an
  // erase of its backup still under way is waited for, so that it cannot take the new one.
  void CommitIfPending(std::string_view dosName);

  // Starts the new content of the listing `dosName` in `writer`. When it is backed up
  // (by `backup`, to `backupName`), has to be rewritten in place and its backup is a
  // second name of its file, the backup is made again as a copy first. A failure raises
  // the run-time error at `place`. `known`: what the listing holds, where the caller
  // knows it (kept until Finish). `dosName` and `backupName` stay valid until Finish.
  //
  // The new file is made at the first difference from what the listing holds, where the
  // run's user surely can give it the listing's owner (the listing is its own, or it is
  // root); elsewhere, and where there is nothing to compare with, it is made here, so
  // that a listing that cannot keep its owner stops the run before anything is written.
  void Begin(std::string_view dosName, platform::TextWriter& writer, platform::ErrorPlace place,
             ListingBackup* backup = nullptr, std::string_view backupName = {},
             const KnownContent* known = nullptr);

  // The new content in `writer` is complete: it goes into the batch (with the host path
  // `eraseAfter`, when not empty, to be erased once it is in place), or the batch is
  // committed and the listing rewritten in place now. Where it is what the listing holds,
  // the new file goes (where one was made), the listing stays as it is and `eraseAfter`
  // is erased at once.
  void Finish(platform::TextWriter& writer, const std::string& eraseAfter);

  // The run stops: the new file of the listing in progress is removed.
  void Abandon() noexcept;

  // Runs `walk` (a walk over listings that Begin and Finish each), then commits the batch
  // and waits for its erases.
  // When the walk raises a run-time error, the listing in progress is abandoned and the
  // listings before it are still committed, so they stay done as they would had each
  // been written in place; the walk's error is the one that leaves, since one the commit
  // meets after it (often the same full or failing disk) can add nothing to it.
  template <typename Walk>
  void WalkThenCommit(Walk&& walk) {
    try {
      walk();
    } catch (const platform::RunTimeError&) {
      Abandon();
      try {
        batch_.Commit();
      } catch (const platform::RunTimeError&) {
      }
      throw;
    }
    batch_.Commit();
    batch_.WaitForErases();
    SyncErasedDirectories();
  }

 private:
  // The new file in progress cannot keep its listing's owner: unless the running user
  // may write the listing in place, the new file goes and the run-time error is raised
  // at `place` (the listing's failed create), with a hint that names the owner and the fix.
  void StopUnlessRewritable(platform::ErrorPlace place);
  // Makes the new file of the listing begun, with what Begin does once it is made: a
  // listing that cannot keep its owner stops the run unless it can be rewritten in
  // place, and a linked backup becomes a copy before that rewrite.
  void MakeNewFile();
  // Finish for a listing whose new content is what it holds.
  void LeaveUnchanged(const std::string& eraseAfter);
  // Brings to disk the directories of the backups LeaveUnchanged erased.
  void SyncErasedDirectories();

  platform::DosFiles& files_;
  platform::CommitBatch& batch_;
  platform::Replacement current_;
  std::unique_ptr<UnchangedContent> unchanged_;
  std::vector<std::string> erasedDirectories_;
  bool dryRun_ = false;
  // Of the listing begun, for MakeNewFile.
  platform::ErrorPlace place_{};
  ListingBackup* backup_ = nullptr;
  std::string_view dosName_;
  std::string_view backupName_;
  std::optional<std::uint32_t> runningUser_;
};

// The clean-up before the walk: beside every listing of `table` (every entry, also those
// behind where the walk will stop, so that no half-done rewrite waits for a later run to
// apply it over newer content), beside their backups and beside `mainListing`, the new
// files of an interrupted run are removed and a half-done rewrite in place is finished
// from its complete new content. Beside a listing that does not exist yet, the place it
// is to take is looked at; a name that cannot name a file is left alone. This run has
// written nothing yet, so every such file is an earlier run's. Failures raise the
// run-time error.
//
// Only what this user's runs can have made is touched: a symbolic link, a FIFO, a
// directory, another user's file or a file with other names at one of the programs' own
// names is left alone and named on `diagnostics`. A ready file is applied only over an
// incomplete rewrite: while the listing holds a first part of it (or nothing), or still
// its backup's content; a listing that holds it already only loses the ready file, and
// one that holds anything else keeps it, the ready file set aside under a name no run
// applies (platform::SetAsideNameOf), which `diagnostics` is told. With `wouldDo` (a dry
// run) nothing is changed: each step the clean-up would take is told to it, once.
void CleanUpAfterInterruptedRuns(platform::DosFiles& files, const DirectoryTable& table,
                                 std::optional<std::string_view> mainListing,
                                 platform::Diagnostics& diagnostics,
                                 const std::function<void(const std::string&)>& wouldDo = nullptr);

}  // namespace boarddata
