/*
 * Makes a run started as root go on under the account that owns the directory PCBoard.dat belongs
 * in. WorkAsBoardOwner gets that directory from BoardDirectory, reads its owner, looks the uid up
 * in the password database and switches to the account found. When the lookup or the switch fails,
 * Refuse raises an access-denied error instead of letting the run go on as root. The call belongs
 * before the board's files are opened, because the refusal texts say that nothing of the board was
 * opened.
 */
#include "boarddata/board_owner.h"

#include <cerrno>

#include "boarddata/board_places.h"
#include "platform/dosfs/dos_path.h"
#include "platform/dosfs/failure_context.h"
#include "platform/host/host_path.h"

namespace boarddata {

platform::PlaceTable BoardOwnerPlaces() {
  static constexpr platform::ErrorPlaceInfo kPlaces[] = {kBoardOwnerPlace};
  return {"boarddata/board_owner", kPlaces};
}

namespace {

// "sysop (uid 1001, gid 1001)"
std::string AccountText(const platform::UserAccount& account) {
  return account.name + " (uid " + std::to_string(account.uid) + ", gid " +
         std::to_string(account.gid) + ")";
}

// The line and the hint must be set before the raise, since nothing after it runs. Without
// diagnostics the line is dropped, but the hint and the error remain. Callers rely on this not
// returning: they have no return of their own after it.
[[noreturn]] void Refuse(platform::DosFiles& files, platform::Diagnostics* diagnostics,
                         const std::string& line, const std::string& hint) {
  if (diagnostics != nullptr) diagnostics->Write(line);
  files.Failure().SetHint(hint);
  platform::RaiseRunTimeError(platform::DosError::AccessDenied, kBoardOwnerPlace);
}

}  // namespace

std::optional<std::string> BoardDirectory(platform::DosFiles& files, std::string_view pcboardDat) {
  // Resolved as the file is created: its directory must be there, the file need not.
  const platform::ResolvedName name = platform::ResolveForCreate(
      pcboardDat, files.GetEnvironment(), files.CurrentDirectory(), files.Host());
  if (name.error != platform::DosError::None) return std::nullopt;
  std::string directory = platform::HostDirectoryOf(name.hostPath);
  // A bare file name has no directory part; "." then names the working directory, so that Status
  // gets a usable path.
  if (directory.empty()) directory = ".";
  platform::HostFileStatus status;
  if (files.Host().Status(directory, &status) != 0 || !status.isDirectory) return std::nullopt;
  return directory;
}

void WorkAsBoardOwner(platform::DosFiles& files, std::string_view pcboardDat,
                      platform::UserIdentity* identity, platform::Diagnostics* diagnostics) {
  // The effective user decides file access, so a run that is root by that measure is the case
  // handled here. A null identity turns the step off.
  if (identity == nullptr || identity->EffectiveUser() != 0) return;
  const std::optional<std::string> directory = BoardDirectory(files, pcboardDat);
  if (!directory) return;
  platform::HostFileStatus status;
  if (files.Host().Status(*directory, &status) != 0) return;
  // Root's own board: the run stays as it is, as does a run of any user on a board it owns.
  if (status.owner == 0) return;
  const std::string uid = "uid " + std::to_string(status.owner);
  platform::UserAccount account;
  // ENOENT is kept apart because the remedy differs: a missing account calls for chown, any other
  // error for a look at the database itself. Past both branches `account` is filled.
  if (const int err = identity->LookUpUser(status.owner, &account); err == ENOENT)
    // A user who is gone, or one of another machine's: becoming a bare uid would give
    // the run groups nobody chose, and staying root is what this step is there to
    // avoid.
    Refuse(files, diagnostics,
           "the board's directory " + *directory + " belongs to " + uid +
               ", which has no entry in the password database: a run as root works as the "
               "board's owner, so nothing of the board was opened",
           "give the board's directory and files to a user of this machine (chown), or run "
           "the program as " +
               uid + " itself");
  else if (err != 0)
    Refuse(files, diagnostics,
           "the password database could not be asked for " + uid +
               ", the owner of the board's directory " + *directory + ": " +
               platform::SystemReason(err) + "; nothing of the board was opened",
           "check the password database (getent passwd " + std::to_string(status.owner) +
               "), or run the program as the board's owner");
  std::string failedCall;
  if (const int err = identity->BecomeUser(account, &failedCall); err != 0) {
    // Here the switch was made but could be undone, so no system reason is given. The text must
    // match what BecomeUser stores in `failedCall`, or the general message below is used.
    if (failedCall == "setuid(0)")
      Refuse(files, diagnostics,
             "took the identity of " + AccountText(account) +
                 ", the owner of the board's "
                 "directory " +
                 *directory +
                 ", but could still become root again: nothing of "
                 "the board was opened",
             "run the program as " + account.name + " itself");
    Refuse(files, diagnostics,
           "cannot take the identity of " + AccountText(account) +
               ", the owner of the board's "
               "directory " +
               *directory + ": " + failedCall + " failed: " + platform::SystemReason(err) +
               "; nothing of the board was opened",
           "a run as root works as the board's owner: run it where root may change its user "
           "and groups, or as " +
               account.name + " itself");
  }
  if (diagnostics != nullptr && diagnostics->verbose)
    diagnostics->Write("works as " + AccountText(account) +
                       ", the owner of the board's directory " + *directory + ", not as root");
}

}  // namespace boarddata
