// Writing a listing anew without ever rewriting it in place: its new content goes to a
// new file beside it (platform/replacement_file.h), which the batch (platform/
// commit_batch.h) renames over the listing once it is on disk. Where the rename could
// not keep the listing's owner or group, the listing is rewritten in place instead, by
// steps that a later run can finish: the complete new content is first brought to disk
// under the listing's ready name, then copied into the listing, then removed.
//
// Before it touches a listing, a run removes the new files that a killed run of either
// program left beside it (only names of the programs' own pattern) and finishes a
// rewrite in place that such a run left half done.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "boarddata/listing_backup.h"
#include "platform/commit_batch.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/replacement_file.h"
#include "platform/text_file.h"

namespace boarddata {

class ListingWriter {
 public:
  ListingWriter(platform::DosFiles& files, platform::CommitBatch& batch);

  // Cleans up beside the listing `dosName` as above (beside the place it is to take, when
  // it does not exist yet); a name that cannot name a file is left alone. Failures raise
  // the run-time error.
  void CleanUp(std::string_view dosName);

  // Starts the new content of the listing `dosName` in `writer`. When it is backed up
  // (by `backup`, to `backupName`), has to be rewritten in place and its backup is a
  // second name of its file, the backup is made again as a copy first. A failure raises
  // the run-time error at `place`.
  void Begin(std::string_view dosName, platform::TextWriter& writer, platform::ErrorPlace place,
             ListingBackup* backup = nullptr, std::string_view backupName = {});

  // The new content in `writer` is complete: it goes into the batch (with the host path
  // `eraseAfter`, when not empty, to be erased once it is in place), or the batch is
  // committed and the listing rewritten in place now.
  void Finish(platform::TextWriter& writer, const std::string& eraseAfter);

  // The run stops: the new file of the listing in progress is removed.
  void Abandon() noexcept;

  // Runs `walk` (a walk over listings that Begin and Finish each), then commits the batch.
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
  }

 private:
  // The names in `directory` when it was first looked at in this run.
  const std::vector<std::string>& NamesIn(const std::string& directory);
  void CleanUpBeside(const std::string& directory, std::string_view base, bool finishRewrite,
                     const std::string& target, std::string_view targetDosName = {});

  platform::DosFiles& files_;
  platform::CommitBatch& batch_;
  platform::Replacement current_;
  std::map<std::string, std::vector<std::string>> names_;
};

}  // namespace boarddata
