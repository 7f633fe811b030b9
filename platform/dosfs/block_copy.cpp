#include "platform/dosfs/block_copy.h"

#include <memory>

namespace platform {

CopyOutcome CopyBytes(DosFiles& files, DosFile& in, DosFile& out, ErrorPlace readPlace,
                      ErrorPlace writePlace) {
  auto buffer = std::make_unique_for_overwrite<char[]>(kCopyBlockSize);
  for (;;) {
    std::size_t got = 0;
    CheckDos(files.Read(in, buffer.get(), kCopyBlockSize, &got), readPlace);
    if (got == 0) return {};
    const WriteOutcome written = files.Write(out, buffer.get(), got);
    // A full disk shows as a write that stored less; any other failure stops the run.
    if (!written.diskFull) CheckDos(written.error, writePlace);
    if (written.diskFull || written.stored < got) return {false, written.failure};
  }
}

}  // namespace platform
