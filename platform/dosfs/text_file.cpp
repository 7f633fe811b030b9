#include "platform/dosfs/text_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TEXT_FILE_X86_SCAN 1
#endif

namespace platform {

namespace {

// Places of the run-time errors raised here (segment 0002h: text files).
constexpr ErrorPlaceInfo kReaderAtEnd{
    {0x0002, 0x0010}, "reading a text file (the end test)", "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kReaderReadLine{
    {0x0002, 0x0020}, "reading a line of a text file", "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kReaderRestOfLine{{0x0002, 0x0030},
                                           "reading the rest of a long line of a text file",
                                           "an I/O error: check the disk"};
constexpr ErrorPlaceInfo kReaderClose{
    {0x0002, 0x0040}, "closing a text file it read", "an I/O error: check the disk"};
// A layer that knows what its text files are says so in words of its own
// (ErrorPlaceRegistry::AddWords).
constexpr ErrorPlaceInfo kWriterWrite{
    .place = {0x0002, 0x0050},
    .doing = "writing a text file",
    .fix = "make room on the disk or raise the file-size limit and run again",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kWriterCommit{.place = {0x0002, 0x0060},
                                       .doing = "bringing a written text file to disk",
                                       .fix = "make room on the disk and run again",
                                       .fixMakesRoom = true};
constexpr ErrorPlaceInfo kWriterClose{.place = {0x0002, 0x0070},
                                      .doing = "closing a written text file",
                                      .fix = "make room on the disk and run again",
                                      .fixMakesRoom = true};
constexpr ErrorPlaceInfo kPlaces[] = {kReaderAtEnd, kReaderReadLine, kReaderRestOfLine,
                                      kReaderClose, kWriterWrite,    kWriterCommit,
                                      kWriterClose};

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 0x1A;

// What the scan of a block keeps from one 64-byte chunk to the next.
struct ScanState {
  std::uint64_t* crMask;
  std::size_t lineFeeds;
  std::uint64_t crInFront;  // 1 when the byte in front of the chunk is a CR
};

// Takes the masks of one 64-byte chunk (bit i for its byte i): keeps its CRs and counts
// its line feeds without a CR in front, both only up to a 1Ah. Gives the 1Ah bits. Plain
// integer work, so that every kind of scan shares it.
[[gnu::always_inline]] inline std::uint64_t TakeChunk(ScanState& state, std::size_t word,
                                                      std::uint64_t cr, std::uint64_t lf,
                                                      std::uint64_t ctrlZ) {
  if (ctrlZ != 0) {
    const std::uint64_t before = (ctrlZ & (0 - ctrlZ)) - 1;
    cr &= before;
    lf &= before;
  }
  state.crMask[word] = cr;
  state.lineFeeds += static_cast<std::size_t>(std::popcount(lf & ~((cr << 1) | state.crInFront)));
  state.crInFront = cr >> 63;
  return ctrlZ;
}

// The scan of a whole block, `ScanChunk(state, word, chunk)` taking one 64-byte chunk.
// The last, partial chunk is scanned from a copy padded with zeros, which are none of
// the bytes looked for, so no byte past the block is read.
template <typename ScanChunk>
[[gnu::always_inline]] inline BlockScan ScanBlockWith(const char* data, std::size_t size,
                                                      char before, std::uint64_t* crMask,
                                                      ScanChunk scanChunk) {
  ScanState state{crMask, 0, before == kCr ? 1u : 0u};
  const std::size_t whole = size / 64;
  for (std::size_t word = 0; word < whole; ++word) {
    if (const std::uint64_t ctrlZ = scanChunk(state, word, data + 64 * word); ctrlZ != 0)
      return {64 * word + static_cast<std::size_t>(std::countr_zero(ctrlZ)), state.lineFeeds};
  }
  if (size % 64 != 0) {
    alignas(64) char tail[64] = {};
    std::memcpy(tail, data + 64 * whole, size % 64);
    if (const std::uint64_t ctrlZ = scanChunk(state, whole, tail); ctrlZ != 0)
      return {64 * whole + static_cast<std::size_t>(std::countr_zero(ctrlZ)), state.lineFeeds};
  }
  return {size, state.lineFeeds};
}

std::uint64_t MatchMask(const char* chunk, char wanted) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < 64; ++i) bits |= static_cast<std::uint64_t>(chunk[i] == wanted) << i;
  return bits;
}

BlockScan ScanBlockPortable(const char* data, std::size_t size, char before,
                            std::uint64_t* crMask) {
  return ScanBlockWith(data, size, before, crMask,
                       [](ScanState& state, std::size_t word, const char* chunk) {
                         return TakeChunk(state, word, MatchMask(chunk, kCr), MatchMask(chunk, kLf),
                                          MatchMask(chunk, kCtrlZ));
                       });
}

#if defined(TEXT_FILE_X86_SCAN)
// SSE2 is part of every x86-64 processor: 16 bytes a comparison.
BlockScan ScanBlockSse2(const char* data, std::size_t size, char before, std::uint64_t* crMask) {
  return ScanBlockWith(
      data, size, before, crMask, [](ScanState& state, std::size_t word, const char* chunk) {
        std::uint64_t cr = 0, lf = 0, ctrlZ = 0;
        for (int part = 0; part < 4; ++part) {
          const __m128i bytes =
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 16 * part));
          auto bits = [&](char wanted) {
            return static_cast<std::uint64_t>(static_cast<std::uint16_t>(
                       _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted)))))
                   << (16 * part);
          };
          cr |= bits(kCr);
          lf |= bits(kLf);
          ctrlZ |= bits(kCtrlZ);
        }
        return TakeChunk(state, word, cr, lf, ctrlZ);
      });
}

// AVX2, 32 bytes a comparison, only where the processor has it (asked at run time).
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
BlockScan ScanBlockAvx2(const char* data, std::size_t size, char before, std::uint64_t* crMask) {
  return ScanBlockWith(
      data, size, before, crMask, [](ScanState& state, std::size_t word, const char* chunk) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk + 32));
        auto bits = [&](char wanted) {
          const __m256i w = _mm256_set1_epi8(wanted);
          const auto lowBits =
              static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, w)));
          const auto highBits =
              static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, w)));
          return static_cast<std::uint64_t>(lowBits) | static_cast<std::uint64_t>(highBits) << 32;
        };
        return TakeChunk(state, word, bits(kCr), bits(kLf), bits(kCtrlZ));
      });
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

}  // namespace

PlaceTable TextFilePlaces() {
  return {"platform/dosfs/text_file", kPlaces};
}

bool BlockScanAvailable(BlockScanKind kind) {
  switch (kind) {
    case BlockScanKind::Portable:
      return true;
#if defined(TEXT_FILE_X86_SCAN)
    case BlockScanKind::Sse2:
      return true;
    case BlockScanKind::Avx2:
      // Initialised here too, in case a reader is made before the run-time support
      // would have asked the processor.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
    case BlockScanKind::Sse2:
    case BlockScanKind::Avx2:
      return false;
#endif
  }
  return false;
}

BlockScanKind FastestBlockScan() {
  static const BlockScanKind fastest = BlockScanAvailable(BlockScanKind::Avx2) ? BlockScanKind::Avx2
                                       : BlockScanAvailable(BlockScanKind::Sse2)
                                           ? BlockScanKind::Sse2
                                           : BlockScanKind::Portable;
  return fastest;
}

BlockScan ScanBlock(BlockScanKind kind, const char* data, std::size_t size, char before,
                    std::uint64_t* crMask) {
#if defined(TEXT_FILE_X86_SCAN)
  if (kind == BlockScanKind::Avx2) return ScanBlockAvx2(data, size, before, crMask);
  if (kind == BlockScanKind::Sse2) return ScanBlockSse2(data, size, before, crMask);
#endif
  static_cast<void>(kind);
  return ScanBlockPortable(data, size, before, crMask);
}

// ---------------------------------------------------------------------------------------
// TextReader

TextReader::TextReader(DosFiles& files) : files_(files), scanKind_(FastestBlockScan()) {}

TextReader::~TextReader() = default;

DosResult TextReader::Open(std::string_view dosName) {
  if (file_.IsOpen()) Close();
  DosResult error = files_.Open(dosName, OpenAccess::Read, &file_);
  if (error == DosError::None) Reset();
  return error;
}

DosResult TextReader::OpenHostPath(const std::string& hostPath) {
  if (file_.IsOpen()) Close();
  DosResult error = files_.OpenHostPath(hostPath, &file_);
  if (error == DosError::None) Reset();
  return error;
}

DosResult TextReader::OpenStandardInput() {
  if (file_.IsOpen()) Close();
  DosResult error = files_.OpenStandardInput(&file_);
  if (error == DosError::None) Reset();
  return error;
}

void TextReader::Attach(DosFile file) {
  if (file_.IsOpen()) Close();
  file_ = std::move(file);
  Reset();
}

bool TextReader::IsOpen() const {
  return file_.IsOpen();
}

void TextReader::Reset() {
  // Only bytes read into the buffer are ever looked at: it need not be zeroed.
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::array<char, kBlockSize>>();
  if (!crMask_)
    crMask_ = std::make_unique_for_overwrite<std::array<std::uint64_t, kBlockSize / 64>>();
  position_ = 0;
  filled_ = 0;
  physicalEnd_ = false;
  ctrlZ_ = false;
  bytesAfterMark_ = false;
  restPending_ = false;
  lineEndKnown_ = false;
  lastByte_ = 0;
  lineFeeds_ = 0;
  linesRead_ = 0;
  crLfLineEnds_ = 0;
  loneCrLineEnds_ = 0;
  blockStart_ = 0;
  heldStart_ = 0;
  held_ = 0;
}

void TextReader::CopyRangeTo(TextWriter& out, std::uint64_t from, std::uint64_t to) {
  RequireOpen(kReaderReadLine);
  while (blockStart_ + filled_ < to && Fill(kReaderReadLine)) {
    const std::uint64_t start = blockStart_;
    const std::uint64_t first = std::max(start, from);
    const std::uint64_t last = std::min<std::uint64_t>(start + filled_, to);
    if (first < last)
      out.Write({buffer_->data() + (first - start), static_cast<std::size_t>(last - first)});
    // The whole block is passed.
    position_ = filled_;
  }
}

std::int64_t TextReader::CopyCrLfLines(TextWriter& out) {
  return PassCrLfLines(&out);
}

std::int64_t TextReader::SkipCrLfLines() {
  return PassCrLfLines(nullptr);
}

std::int64_t TextReader::PassCrLfLines(TextWriter* out) {
  RequireOpen(kReaderReadLine);
  std::int64_t carried = 0;
  if (restPending_) return carried;
  while (Available(kReaderReadLine)) {
    std::size_t end = position_;  // behind the last whole line ended in CR LF
    std::int64_t lines = 0;
    while (end < filled_) {
      const std::size_t cr = FindCr(end);
      // None, one whose LF may be in the next block, or a CR alone.
      if (cr + 1 >= filled_ || (*buffer_)[cr + 1] != kLf) break;
      end = cr + 2;
      ++lines;
    }
    if (lines == 0) break;
    if (out != nullptr) out->Write({buffer_->data() + position_, end - position_});
    position_ = end;
    lineEndKnown_ = false;
    linesRead_ += lines;
    crLfLineEnds_ += lines;
    carried += lines;
    // A line that does not end in this block is the caller's to read.
    if (position_ < filled_) break;
  }
  return carried;
}

namespace {

// Where the first CR at or after `from` stands, by `crMask`, or `limit` when there is none
// before it; the mask of a block may have bits past a stretch's end.
std::size_t NextCr(const std::uint64_t* crMask, std::size_t from, std::size_t limit) {
  return from >= limit ? limit : std::min(limit, FirstCrFrom(crMask, from, limit));
}

}  // namespace

std::size_t LineStretch::Split(LineStretch* pieces, std::size_t most) const {
  most = std::max<std::size_t>(most, 1);
  std::size_t count = 0;
  std::size_t begin = begin_;
  for (std::size_t k = 1; k < most && begin < end_; ++k) {
    const std::size_t target = begin_ + Size() / most * k;
    if (target <= begin) continue;
    // The first line start at or behind `target`: behind the first CR from two bytes in
    // front of it whose line end reaches that far.
    std::size_t cut = end_;
    for (std::size_t cr = NextCr(crMask_, std::max(begin + 2, target) - 2, end_); cr < end_;
         cr = NextCr(crMask_, cr + 1, end_)) {
      const std::size_t start = cr + 1 + (data_[cr + 1] == '\n' ? 1 : 0);
      if (start >= target) {
        cut = start;
        break;
      }
    }
    if (cut >= end_) break;
    pieces[count++] = LineStretch(data_, crMask_, blockStart_, begin, cut);
    begin = cut;
  }
  pieces[count++] = LineStretch(data_, crMask_, blockStart_, begin, end_);
  return count;
}

LineStretch TextReader::WholeLines() const {
  if (!file_.IsOpen() || restPending_ || position_ >= filled_ || filled_ < 2) return {};
  // The block's last CR in front of its last byte.
  const std::size_t limit = filled_ - 2;
  std::size_t word = limit / 64;
  const std::size_t bit = limit % 64;
  std::uint64_t bits =
      (*crMask_)[word] & (bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{1} << (bit + 1)) - 1);
  const std::size_t first = position_ / 64;
  while (bits == 0 && word > first) bits = (*crMask_)[--word];
  if (bits == 0) return {};
  const std::size_t cr = word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(bits));
  if (cr < position_) return {};
  const std::size_t end = cr + 1 + ((*buffer_)[cr + 1] == kLf ? 1 : 0);
  return LineStretch(buffer_->data(), crMask_->data(), blockStart_, position_, end);
}

void TextReader::PassLines(const LineStretch& stretch, const LineEnds& ends) {
  if (stretch.Empty()) return;
  if (!file_.IsOpen() || restPending_ || stretch.data_ != buffer_->data() ||
      stretch.blockStart_ != blockStart_ || stretch.begin_ != position_ || stretch.end_ > filled_)
    throw std::logic_error("TextReader::PassLines: not a stretch of the block read");
  position_ = stretch.end_;
  lineEndKnown_ = false;
  linesRead_ += ends.Lines();
  crLfLineEnds_ += ends.crLf;
  loneCrLineEnds_ += ends.loneCr;
}

bool TextReader::Fill(ErrorPlace place) {
  // Every byte of the block before is passed (Fill follows only then); behind a 1Ah
  // nothing more is read, so the offset stays at the mark.
  blockStart_ += filled_;
  position_ = 0;
  filled_ = 0;
  lineEndKnown_ = false;
  // Nothing behind a 1Ah is read, and the physical end stays the end.
  if (ctrlZ_ || physicalEnd_) return false;
  std::size_t got = 0;
  CheckDos(files_.Read(file_, buffer_->data(), kBlockSize, &got), place);
  if (got == 0) {
    physicalEnd_ = true;
    return false;
  }
  // One scan finds the block's CRs for the line ends, its first 1Ah, where the file
  // ends (the block is cut there, so the line scans never look for it), and its line
  // feeds without a CR.
  const BlockScan scan = ScanBlock(scanKind_, buffer_->data(), got, lastByte_, crMask_->data());
  if (scan.end < got) {
    ctrlZ_ = true;
    if (scan.end + 1 < got) {
      bytesAfterMark_ = true;
    } else {
      // The mark is the block's last byte: one more read tells whether the file ends
      // with it, as a DOS file usually does, or goes on behind it.
      std::size_t behind = 0;
      char probe = 0;
      CheckDos(files_.Read(file_, &probe, 1, &behind), place);
      bytesAfterMark_ = behind > 0;
    }
  }
  filled_ = scan.end;
  heldStart_ = blockStart_;
  held_ = filled_;
  lineFeeds_ += static_cast<std::int64_t>(scan.lineFeeds);
  if (filled_ > 0) lastByte_ = (*buffer_)[filled_ - 1];
  return filled_ > 0;
}

bool TextReader::Available(ErrorPlace place) {
  return position_ < filled_ || Fill(place);
}

void TextReader::RequireOpen(ErrorPlace place) const {
  if (!file_.IsOpen()) RaiseRunTimeError(DosError::FileNotOpen, place);
}

bool TextReader::AtEndThrough() {
  RequireOpen(kReaderAtEnd);
  if (restPending_) PassRestOfLine(nullptr, kReaderAtEnd);
  return !Available(kReaderAtEnd);
}

std::string_view TextReader::ReadLine(std::size_t capacity) {
  // The usual case in one step: no rest is waiting, and the line with its line end lies
  // in this block with a byte to spare behind it, so nothing reads the next block before
  // the next line is asked for and the line can be handed out where it stands.
  if (!restPending_ && file_.IsOpen() && position_ < filled_) {
    const char* from = buffer_->data() + position_;
    if (const std::size_t end = FindCr(position_); end + 2 < filled_) {
      const std::size_t lineBytes = end - position_;
      const bool lf = (*buffer_)[end + 1] == kLf;
      position_ = end + 1 + static_cast<std::size_t>(lf);
      crLfLineEnds_ += static_cast<std::int64_t>(lf);
      loneCrLineEnds_ += static_cast<std::int64_t>(!lf);
      ++linesRead_;
      return {from, std::min(lineBytes, std::clamp<std::size_t>(capacity, 1, kMaxCapacity))};
    }
  }
  std::string_view head = ReadLineHead(capacity);
  PassRestOfLine(nullptr, kReaderReadLine);
  return head;
}

std::string_view TextReader::ReadLineHead(std::size_t capacity) {
  RequireOpen(kReaderReadLine);
  if (restPending_) PassRestOfLine(nullptr, kReaderReadLine);
  capacity = std::clamp<std::size_t>(capacity, 1, kMaxCapacity);
  if (Available(kReaderReadLine)) ++linesRead_;
  std::size_t length = 0;
  // Copy up to `capacity` bytes of the line into head_; the line may cross blocks. At
  // the end of the file this gives an empty line, as reading past the end does. The
  // scan for the line's CR runs over the block, past the head: one search per line,
  // whose result the rest of the line uses.
  while (length < capacity && Available(kReaderReadLine)) {
    const char* from = buffer_->data() + position_;
    const std::size_t available = filled_ - position_;
    lineEnd_ = FindCr(position_);
    const bool cr = lineEnd_ < filled_;
    const std::size_t lineBytes = cr ? lineEnd_ - position_ : available;
    const std::size_t take = std::min(capacity - length, lineBytes);
    lineEndKnown_ = true;
    // The usual case: the line and its line end lie in this block with a byte to spare
    // behind them, so nothing reads the next block before the next line is asked for.
    // The head is then handed out where it stands, without a copy.
    if (length == 0 && cr && lineEnd_ + 2 < filled_) {
      position_ += take;
      restPending_ = true;
      return {from, take};
    }
    std::memcpy(head_.data() + length, from, take);
    length += take;
    position_ += take;
    if (cr) break;
  }
  restPending_ = true;
  return {head_.data(), length};
}

void TextReader::SkipRestOfLine() {
  RequireOpen(kReaderRestOfLine);
  PassRestOfLine(nullptr, kReaderRestOfLine);
}

void TextReader::CopyRestOfLine(TextWriter& out) {
  RequireOpen(kReaderRestOfLine);
  PassRestOfLine([&out](std::string_view piece) { out.Write(piece); }, kReaderRestOfLine);
}

void TextReader::ReadRestOfLine(const std::function<void(std::string_view)>& take) {
  RequireOpen(kReaderRestOfLine);
  if (take)
    PassRestOfLine(take, kReaderRestOfLine);
  else
    PassRestOfLine(nullptr, kReaderRestOfLine);
}

template <typename Take>
void TextReader::PassRestOfLine(const Take& take, ErrorPlace place) {
  restPending_ = false;
  // The rest may span many blocks; it is handed on block by block, never held whole.
  while (Available(place)) {
    const char* from = buffer_->data() + position_;
    const std::size_t size = filled_ - position_;
    std::size_t length;
    bool found;
    if (lineEndKnown_) {
      // The head's scan already found where the line ends in this block.
      lineEndKnown_ = false;
      length = lineEnd_ - position_;
      found = lineEnd_ < filled_;
    } else {
      const std::size_t end = FindCr(position_);
      found = end < filled_;
      length = found ? end - position_ : size;
    }
    if constexpr (!std::is_same_v<Take, std::nullptr_t>) {
      if (length > 0) take(std::string_view(from, length));
    }
    position_ += length;
    if (found) {
      ConsumeLineEnd(place);
      return;
    }
  }
}

void TextReader::ConsumeLineEnd(ErrorPlace place) {
  // position_ stands on the CR; an LF right behind it, perhaps in the next block,
  // belongs to the same line end.
  ++position_;
  if (Available(place) && (*buffer_)[position_] == kLf) {
    ++position_;
    ++crLfLineEnds_;
  } else {
    ++loneCrLineEnds_;
  }
}

void TextReader::Close() {
  RequireOpen(kReaderClose);
  restPending_ = false;
  CheckDos(files_.Close(file_), kReaderClose);
}

// ---------------------------------------------------------------------------------------
// TextWriter

TextWriter::TextWriter(DosFiles& files) : files_(files) {}

TextWriter::~TextWriter() {
  if (!file_.IsOpen()) return;
  // What was written before the program stopped still reaches the file; the handle then
  // closes it. The error that stopped the program is the one reported: a failing write
  // here can add nothing to it.
  // Behind a filter the file does not hold what went before the buffer: it stays as it is.
  if (used_ > 0 && filter_ == nullptr)
    static_cast<void>(files_.Write(file_, buffer_->data(), used_));
  used_ = 0;
}

DosResult TextWriter::Create(std::string_view dosName) {
  if (file_.IsOpen()) Close();
  DosResult error = files_.Create(dosName, &file_);
  if (error == DosError::None) {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::array<char, kBlockSize>>();
    used_ = 0;
    written_ = 0;
    discard_ = false;
    pending_ = false;
    filter_ = nullptr;
  }
  return error;
}

void TextWriter::Discard() {
  if (file_.IsOpen()) Close();
  used_ = 0;
  written_ = 0;
  discard_ = true;
  pending_ = false;
  filter_ = nullptr;
}

void TextWriter::Attach(DosFile file) {
  if (file_.IsOpen()) Close();
  file_ = std::move(file);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::array<char, kBlockSize>>();
  used_ = 0;
  written_ = 0;
  discard_ = false;
  pending_ = false;
  filter_ = nullptr;
}

void TextWriter::AttachPending(BlockFilter* filter) {
  Attach(DosFile());
  pending_ = true;
  filter_ = filter;
}

DosFile TextWriter::Detach() {
  if (!file_.IsOpen() && !pending_) RaiseRunTimeError(DosError::FileNotOpen, kWriterClose);
  FlushBuffer();
  filter_ = nullptr;
  pending_ = false;
  return std::move(file_);
}

bool TextWriter::IsOpen() const {
  return file_.IsOpen();
}

void TextWriter::WriteThrough(std::string_view bytes) {
  if (!file_.IsOpen() && !pending_) {
    if (!discard_) RaiseRunTimeError(DosError::FileNotOpen, kWriterWrite);
    written_ += bytes.size();
    return;
  }
  // An empty view may carry no buffer at all; memcpy must not see its null pointer.
  if (bytes.empty()) return;
  if (bytes.size() <= kBlockSize - used_) {
    std::memcpy(buffer_->data() + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return;
  }
  // Fill the buffer up, write it, and send whole blocks straight from the caller.
  std::size_t first = kBlockSize - used_;
  std::memcpy(buffer_->data() + used_, bytes.data(), first);
  used_ = kBlockSize;
  bytes.remove_prefix(first);
  FlushBuffer();
  while (bytes.size() >= kBlockSize) {
    WriteOut(bytes.data(), kBlockSize);
    bytes.remove_prefix(kBlockSize);
  }
  std::memcpy(buffer_->data(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void TextWriter::FlushBuffer() {
  std::size_t size = used_;
  // The buffer is given up even when the write fails: what the disk took must not be
  // written a second time when the destructor flushes.
  used_ = 0;
  if (size > 0) WriteOut(buffer_->data(), size);
}

void TextWriter::WriteOut(const char* bytes, std::size_t size) {
  if (filter_ != nullptr && filter_->Take(file_, bytes, size)) {
    written_ += size;
    return;
  }
  WriteOutcome outcome = files_.Write(file_, bytes, size);
  written_ += outcome.stored;
  // A text file knows no short write: a full disk is a failed write like any other.
  if (outcome.error != DosError::None || outcome.diskFull || outcome.stored != size)
    RaiseRunTimeError(DosError::DiskWriteError, kWriterWrite,
                      outcome.failure ? &*outcome.failure : nullptr);
}

bool TextWriter::CopyFrom(DosFile& in, std::uint64_t offset, std::uint64_t size) {
  if (!file_.IsOpen() && !pending_) {
    if (!discard_) RaiseRunTimeError(DosError::FileNotOpen, kWriterWrite);
    written_ += size;
    return true;
  }
  if (size == 0) return true;
  // What is buffered goes first: the copy lands behind it.
  FlushBuffer();
  // The filter must see every byte, unless it can take the range as it stands; else the
  // caller writes them through it.
  if (filter_ != nullptr && filter_->Taking()) {
    if (!filter_->TakeRange(file_, in, offset, size)) return false;
    written_ += size;
    return true;
  }
  bool refused = false;
  const WriteOutcome outcome = files_.CopyRange(in, offset, file_, size, &refused);
  if (refused) return false;
  written_ += outcome.stored;
  // Reported as a failed write: for the file written a failed copy is one.
  if (outcome.error != DosError::None || outcome.diskFull || outcome.stored != size)
    RaiseRunTimeError(DosError::DiskWriteError, kWriterWrite,
                      outcome.failure ? &*outcome.failure : nullptr);
  return true;
}

void TextWriter::Commit() {
  if (!file_.IsOpen()) RaiseRunTimeError(DosError::FileNotOpen, kWriterCommit);
  FlushBuffer();
  if (const DosResult committed = files_.Commit(file_); committed != DosError::None)
    RaiseRunTimeError(DosError::DiskWriteError, kWriterCommit, committed.Failure());
}

void TextWriter::Close() {
  if (!file_.IsOpen()) RaiseRunTimeError(DosError::FileNotOpen, kWriterClose);
  try {
    FlushBuffer();
  } catch (const RunTimeError&) {
    // The handle goes either way, so the destructor does not write again. The failed
    // write is the error reported; what the close says can add nothing to it.
    static_cast<void>(files_.Close(file_));
    throw;
  }
  CheckDos(files_.Close(file_), kWriterClose);
}

}  // namespace platform
