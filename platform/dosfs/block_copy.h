// Copying the bytes of one open file into another, in blocks, as every copy of the
// programs does: a backup made as a copy, a listing rewritten in place.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/text_file.h"

namespace platform {

// The blocks of the text files (TextReader::kBlockSize); what the copy stores does not
// depend on the block size.
inline constexpr std::size_t kCopyBlockSize = TextReader::kBlockSize;

// What a copy did: true when every byte was stored; false when a write stored fewer, with
// that write.
struct [[nodiscard]] CopyOutcome {
  bool complete = true;
  std::optional<HostFailure> shortWrite = {};
  operator bool() const { return complete; }  // NOLINT: the copy is complete
  const HostFailure* ShortWrite() const { return shortWrite ? &*shortWrite : nullptr; }
};

// Copies `in` from where it stands to its end into `out`. Complete when every byte was
// stored; not when a write stored fewer (a full disk, or a file-size limit): the copy
// stops there and what was stored stays in `out`. A failed read raises the run-time
// error at `readPlace`, a write that fails for another reason at `writePlace`. Neither
// file is brought to disk or closed.
CopyOutcome CopyBytes(DosFiles& files, DosFile& in, DosFile& out, ErrorPlace readPlace,
                      ErrorPlace writePlace);

}  // namespace platform
