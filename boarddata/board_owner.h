// A run as root works as the user who owns the board: before it opens anything of the
// board it takes the identity and the groups of the owner of the board's directory (the
// one that holds PCBoard.dat), so that every file it makes or replaces is that user's,
// as the same run by that user would leave it, and so that it writes nothing that user
// could not. A board that root owns is worked on as root. A run by any other user works
// as that user.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/error_place.h"
#include "platform/host/user_identity.h"
#include "platform/process/diagnostics.h"

namespace boarddata {

// A run as root could not take the identity of the board's owner.
inline constexpr platform::ErrorPlaceInfo kBoardOwnerPlace{
    {0x0007, 0x0010},
    "taking the identity of the board's owner (a run as root works as the user who owns the "
    "directory that holds PCBoard.dat)",
    "run the program as the board's owner, or give the board's directory to a user of this "
    "machine"};

// The host directory of the board whose PCBoard.dat is `pcboardDat` (a DOS name); nothing
// when the name leads to no directory.
std::optional<std::string> BoardDirectory(platform::DosFiles& files, std::string_view pcboardDat);

// When `identity` runs as root and the board's directory (that of `pcboardDat`) belongs
// to another user, becomes that user through `identity` and, with --verbose, says so on
// `diagnostics`. Nothing happens on a board that root owns, for a run by another user,
// without `identity`, or for a board without a directory (its start-up then finds that
// out). An owner without an entry in the password database, a failed look-up and a
// failed switch are the run-time error 5 at kBoardOwnerPlace, with a line on
// `diagnostics` that says what failed.
void WorkAsBoardOwner(platform::DosFiles& files, std::string_view pcboardDat,
                      platform::UserIdentity* identity, platform::Diagnostics* diagnostics);

}  // namespace boarddata
