// TextToLong and TextToInt against a straightforward model of the number rule.
#include <cstddef>
#include <cstdint>
#include <string>

#include "boarddata/text_utils.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Texts are at most 255 characters, as every caller's are.
  const std::string text(reinterpret_cast<const char*>(data), size < 255 ? size : 255);
  bool ok = false;
  const std::int32_t want = fuzzing::ModelTextToLong(text, &ok);
  const std::int32_t got = boarddata::TextToLong(text);
  fuzzing::Require(got == want, "TextToLong differs from the number rule", text);
  // The low 16 bits, without a range check.
  const auto low = static_cast<std::int16_t>(static_cast<std::uint16_t>(want & 0xFFFF));
  fuzzing::Require(boarddata::TextToInt(text) == low, "TextToInt is not the low 16 bits", text);
  // A number written by LongToText reads back as itself.
  const std::string written(boarddata::LongToText(want).View());
  if (want != INT32_MIN)
    fuzzing::Require(boarddata::TextToLong(written) == want, "LongToText does not read back",
                     written);
  return 0;
}
