// Owners that take turns: a board's file that another user left (a run as root makes
// its files root's) in a directory the running user can write. A new file beside it
// cannot be given that owner, so the file would have to be rewritten in place, and that
// needs the file itself to be writable by the running user. Where it is not, the run
// stops before it touches the file, rather than leave the file's complete new content
// beside it for a rewrite that can never be done.
#pragma once

#include <optional>
#include <string>

#include "platform/host/host_files.h"
#include "platform/replace/replacement_file.h"

namespace platform {

// 0 when `replacement` keeps its file's owner, or when the file it replaces can be
// opened for writing by the running user (it is then rewritten in place); otherwise the
// errno of that open. The file is opened, and closed again, without any change.
[[nodiscard]] int CheckRewritableInPlace(HostFiles& host, const Replacement& replacement);

// The hint for the file `path`, which the running user could not write, when another
// user owns it: its owner and mode, the user running, and the fix ("chown sysop:
// /srv/bbs/PCB/MAIN/DIR"). Nothing when the running user owns it or it cannot be looked
// at.
std::optional<std::string> OwnerTurnsHint(HostFiles& host, const std::string& path,
                                          const HintWords& words = {});

}  // namespace platform
