#include "platform/text_file.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/platform_places.h"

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
// The programs write text files for their listings alone.
constexpr ErrorPlaceInfo kWriterWrite{
    .place = {0x0002, 0x0050},
    .doing = "writing a listing",
    .fix =
        "make room on the disk or raise the file-size limit and run again: the listing is "
        "untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kWriterCommit{
    .place = {0x0002, 0x0060},
    .doing = "bringing a written listing to disk",
    .fix = "make room on the disk and run again: the listing is untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kWriterClose{
    .place = {0x0002, 0x0070},
    .doing = "closing a written listing",
    .fix = "make room on the disk and run again: the listing is untouched",
    .fixMakesRoom = true};
constexpr ErrorPlaceInfo kPlaces[] = {kReaderAtEnd, kReaderReadLine, kReaderRestOfLine,
                                      kReaderClose, kWriterWrite,    kWriterCommit,
                                      kWriterClose};

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 0x1A;

}  // namespace

PlaceTable TextFilePlaces() {
  return {"platform/text_file", kPlaces};
}

std::size_t CountLineFeedsWithoutCr(std::string_view bytes, char before) {
  const char* data = bytes.data();
  const std::size_t size = bytes.size();
  if (size == 0) return 0;
  std::size_t count = data[0] == kLf && before != kCr ? 1 : 0;
  std::size_t at = 1;
#if defined(__GNUC__)
  // Sixteen bytes a step: each byte is compared with LF and the byte in front of it with
  // CR. A comparison gives -1 in every lane where it holds, so subtracting it counts up
  // in the lanes, which are summed before any of them can pass 127, the most a lane of
  // signed bytes holds.
  using Lanes = signed char __attribute__((vector_size(16)));
  constexpr std::size_t kLanes = sizeof(Lanes);
  const Lanes lf = Lanes{} + kLf;
  const Lanes cr = Lanes{} + kCr;
  while (size - at >= kLanes) {
    const std::size_t steps = std::min<std::size_t>((size - at) / kLanes, 127);
    Lanes sums{};
    for (std::size_t step = 0; step < steps; ++step, at += kLanes) {
      Lanes here;
      Lanes inFront;
      std::memcpy(&here, data + at, kLanes);
      std::memcpy(&inFront, data + at - 1, kLanes);
      sums -= (here == lf) & ~(inFront == cr);
    }
    for (std::size_t lane = 0; lane < kLanes; ++lane)
      count += static_cast<std::size_t>(sums[lane]);
  }
#endif
  for (; at < size; ++at) count += data[at] == kLf && data[at - 1] != kCr ? 1 : 0;
  return count;
}

// ---------------------------------------------------------------------------------------
// TextReader

TextReader::TextReader(DosFiles& files) : files_(files) {}

TextReader::~TextReader() = default;

DosError TextReader::Open(std::string_view dosName) {
  if (file_.IsOpen()) Close();
  DosError error = files_.Open(dosName, OpenAccess::Read, &file_);
  if (error == DosError::None) Reset();
  return error;
}

DosError TextReader::OpenHostPath(const std::string& hostPath) {
  if (file_.IsOpen()) Close();
  DosError error = files_.OpenHostPath(hostPath, &file_);
  if (error == DosError::None) Reset();
  return error;
}

DosError TextReader::OpenStandardInput() {
  if (file_.IsOpen()) Close();
  DosError error = files_.OpenStandardInput(&file_);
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
}

bool TextReader::Fill(ErrorPlace place) {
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
  // The file ends at its first 1Ah: the block is cut there once, so the line scans
  // never need to look for it.
  if (const void* stop = std::memchr(buffer_->data(), kCtrlZ, got); stop != nullptr) {
    const std::size_t mark =
        static_cast<std::size_t>(static_cast<const char*>(stop) - buffer_->data());
    ctrlZ_ = true;
    if (mark + 1 < got) {
      bytesAfterMark_ = true;
    } else {
      // The mark is the block's last byte: one more read tells whether the file ends
      // with it, as a DOS file usually does, or goes on behind it.
      std::size_t behind = 0;
      char probe = 0;
      CheckDos(files_.Read(file_, &probe, 1, &behind), place);
      bytesAfterMark_ = behind > 0;
    }
    got = mark;
  }
  filled_ = got;
  if (got > 0) {
    lineFeeds_ += static_cast<std::int64_t>(
        CountLineFeedsWithoutCr(std::string_view(buffer_->data(), got), lastByte_));
    lastByte_ = (*buffer_)[got - 1];
  }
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
    if (const void* cr = std::memchr(from, kCr, filled_ - position_); cr != nullptr) {
      const auto lineBytes = static_cast<std::size_t>(static_cast<const char*>(cr) - from);
      const std::size_t end = position_ + lineBytes;
      if (end + 2 < filled_) {
        position_ = end + ((*buffer_)[end + 1] == kLf ? 2 : 1);
        ++linesRead_;
        return {from, std::min(lineBytes, std::clamp<std::size_t>(capacity, 1, kMaxCapacity))};
      }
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
    const void* cr = std::memchr(from, kCr, available);
    const std::size_t lineBytes =
        cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from) : available;
    const std::size_t take = std::min(capacity - length, lineBytes);
    lineEnd_ = position_ + lineBytes;
    lineEndKnown_ = true;
    // The usual case: the line and its line end lie in this block with a byte to spare
    // behind them, so nothing reads the next block before the next line is asked for.
    // The head is then handed out where it stands, without a copy.
    if (length == 0 && cr != nullptr && lineEnd_ + 2 < filled_) {
      position_ += take;
      restPending_ = true;
      return {from, take};
    }
    std::memcpy(head_.data() + length, from, take);
    length += take;
    position_ += take;
    if (cr != nullptr) break;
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
      const void* cr = std::memchr(from, kCr, size);
      length = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from) : size;
      found = cr != nullptr;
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
  if (Available(place) && (*buffer_)[position_] == kLf) ++position_;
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
  if (used_ > 0) static_cast<void>(files_.Write(file_, buffer_->data(), used_));
  used_ = 0;
}

DosError TextWriter::Create(std::string_view dosName) {
  if (file_.IsOpen()) Close();
  DosError error = files_.Create(dosName, &file_);
  if (error == DosError::None) {
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::array<char, kBlockSize>>();
    used_ = 0;
    written_ = 0;
    discard_ = false;
  }
  return error;
}

void TextWriter::Discard() {
  if (file_.IsOpen()) Close();
  used_ = 0;
  written_ = 0;
  discard_ = true;
}

void TextWriter::Attach(DosFile file) {
  if (file_.IsOpen()) Close();
  file_ = std::move(file);
  if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::array<char, kBlockSize>>();
  used_ = 0;
  written_ = 0;
  discard_ = false;
}

DosFile TextWriter::Detach() {
  if (!file_.IsOpen()) RaiseRunTimeError(DosError::FileNotOpen, kWriterClose);
  FlushBuffer();
  return std::move(file_);
}

bool TextWriter::IsOpen() const {
  return file_.IsOpen();
}

void TextWriter::WriteThrough(std::string_view bytes) {
  if (!file_.IsOpen()) {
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
  WriteOutcome outcome = files_.Write(file_, bytes, size);
  written_ += outcome.stored;
  // A text file knows no short write: a full disk is a failed write like any other.
  if (outcome.error != DosError::None || outcome.diskFull || outcome.stored != size)
    RaiseRunTimeError(DosError::DiskWriteError, kWriterWrite);
}

void TextWriter::Commit() {
  if (!file_.IsOpen()) RaiseRunTimeError(DosError::FileNotOpen, kWriterCommit);
  FlushBuffer();
  if (files_.Commit(file_) != DosError::None)
    RaiseRunTimeError(DosError::DiskWriteError, kWriterCommit);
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
