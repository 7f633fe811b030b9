// Text files with the line model both programs share:
// - a CR ends a line and takes an LF right after it; an LF elsewhere is an ordinary byte;
// - the file ends at its physical end or at its first 1Ah; nothing behind a 1Ah is read;
// - a line is cut at the caller's capacity; the rest of it is skipped (or carried whole
//   into a writer, for callers that keep long lines);
// - past the end, reads yield empty lines; the end test is asked before each line.
// Nothing is decoded: a line is bytes. Reads and writes go in large blocks.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/dos_file.h"
#include "platform/dosfs/error_place.h"

namespace platform {

class TextWriter;

// Where the first CR at or after `from` (< limit) stands by `crMask` (bit i of word i / 64
// for byte i), or `limit` when the words up to the one holding byte limit - 1 have none
// from there on. A CR in that last word past `limit` is found as it stands: the caller
// bounds the result where the mask has bits past its limit.
inline std::size_t FirstCrFrom(const std::uint64_t* crMask, std::size_t from, std::size_t limit) {
  std::size_t word = from / 64;
  std::uint64_t bits = crMask[word] & (~std::uint64_t{0} << (from % 64));
  const std::size_t last = (limit - 1) / 64;
  while (bits == 0) {
    if (word == last) return limit;
    bits = crMask[++word];
  }
  return word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

// One pass over a block as it is read: where its CRs stand, as a bit mask (bit i of word
// i / 64 for byte i), where the file ends in it (its first 1Ah, or the block's size),
// and the line feeds up to there that no CR stands in front of. The scan takes 16 or 32
// bytes a step where the processor can; every kind gives the same result.
enum class BlockScanKind { Portable, Sse2, Avx2 };
struct BlockScan {
  std::size_t end;        // the first 1Ah's position, or the block's size
  std::size_t lineFeeds;  // line feeds before `end` without a CR in front
};
// True when this processor can run the kind.
bool BlockScanAvailable(BlockScanKind kind);
// The fastest kind this processor runs.
BlockScanKind FastestBlockScan();
// Scans `size` bytes; `before` is the byte in front of them (0 for none). `crMask` must
// hold (size + 63) / 64 words; the words up to the one holding `end` are written, and
// no bit at or past `end` is set.
BlockScan ScanBlock(BlockScanKind kind, const char* data, std::size_t size, char before,
                    std::uint64_t* crMask);

// How the lines of a stretch ended: in CR LF, or in a CR alone.
struct LineEnds {
  std::int64_t crLf = 0;
  std::int64_t loneCr = 0;

  std::int64_t Lines() const { return crLf + loneCr; }
  LineEnds& operator+=(const LineEnds& other) {
    crLf += other.crLf;
    loneCr += other.loneCr;
    return *this;
  }
  friend bool operator==(const LineEnds&, const LineEnds&) = default;
};

// Whole lines of the block a reader holds, for a caller that looks at each line itself
// (TextReader::WholeLines): every line in it ends in a CR, with the LF behind that CR
// where one follows, and no 1Ah stands in it. It only reads the block, so the pieces
// Split cuts it into can be looked at on several threads at once. Valid until its reader
// reads on.
class LineStretch {
 public:
  LineStretch() = default;

  std::size_t Size() const { return end_ - begin_; }
  bool Empty() const { return end_ == begin_; }
  // Where in the file it starts.
  std::uint64_t Offset() const { return blockStart_ + begin_; }

  // Cuts it into at most `most` (at least 1) stretches of about equal size that follow
  // one another and make it up, each starting at a line's start, into `pieces`; gives
  // how many. A line is never cut, so long lines make fewer pieces.
  std::size_t Split(LineStretch* pieces, std::size_t most) const;

  // Calls `take(line, offset, crLf)` for each line in order: `line` its bytes without
  // the line end, `offset` where it starts in the file, `crLf` true when it ends in CR
  // LF (a CR alone otherwise). Gives how the lines ended.
  template <typename Take>
  LineEnds ForEachLine(Take&& take) const {
    LineEnds ends;
    std::size_t start = begin_;
    if (start == end_) return ends;
    std::size_t word = start / 64;
    std::uint64_t bits = crMask_[word] & (~std::uint64_t{0} << (start % 64));
    while (start < end_) {
      // The stretch ends behind a line end, so a CR is always found before its end.
      while (bits == 0) bits = crMask_[++word];
      const std::size_t cr = word * 64 + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
      // A stretch never ends on a CR, so the byte behind one is in the block.
      const bool crLf = data_[cr + 1] == '\n';
      take(std::string_view(data_ + start, cr - start), blockStart_ + start, crLf);
      ends.crLf += crLf ? 1 : 0;
      ends.loneCr += crLf ? 0 : 1;
      start = cr + 1 + (crLf ? 1 : 0);
    }
    return ends;
  }

 private:
  friend class TextReader;
  LineStretch(const char* data, const std::uint64_t* crMask, std::uint64_t blockStart,
              std::size_t begin, std::size_t end)
      : data_(data), crMask_(crMask), blockStart_(blockStart), begin_(begin), end_(end) {}

  const char* data_ = nullptr;             // the block
  const std::uint64_t* crMask_ = nullptr;  // its CRs, as TextReader keeps them
  std::uint64_t blockStart_ = 0;           // where the block stands in the file
  std::size_t begin_ = 0;                  // the stretch's bytes in the block
  std::size_t end_ = 0;
};

class TextReader {
 public:
  // A listing of a few hundred KiB in one or two reads. Measured: a run of either
  // program on a board of 499 listings of 5000 files peaks at under 6 MiB with these
  // blocks, of which the reader, the writer and the rerun comparison hold one each.
  static constexpr std::size_t kBlockSize = 256 * 1024;
  static constexpr std::size_t kMaxCapacity = 255;

  explicit TextReader(DosFiles& files);
  ~TextReader();  // the file's handle closes a file still open, ignoring errors
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens an existing file for reading; the failure is the caller's to handle.
  DosResult Open(std::string_view dosName);
  // Opens a host path as it stands, without the DOS name rules (for tools that take
  // Linux paths, like the viewer).
  DosResult OpenHostPath(const std::string& hostPath);
  // Opens the process's standard input.
  DosResult OpenStandardInput();
  // Reads the file already open as `file` (opened for reading) from its start.
  void Attach(DosFile file);
  bool IsOpen() const;

  // True at the physical end or before a 1Ah. A failed read raises the run-time error.
  bool AtEnd() {
    // The usual case, asked before every line: no rest is waiting and a byte is.
    if (!restPending_ && position_ < filled_ && file_.IsOpen()) return false;
    return AtEndThrough();
  }

  // Reads the next line: its first `capacity` (1..255) bytes; the rest of the line and
  // its line end are passed over. The view stays valid until the next call.
  std::string_view ReadLine(std::size_t capacity);

  // Two-step form for callers that carry long lines whole: ReadLineHead gives the first
  // `capacity` bytes and leaves the rest of the line waiting; then exactly one of
  // SkipRestOfLine or CopyRestOfLine must follow before the next line is read.
  std::string_view ReadLineHead(std::size_t capacity);
  void SkipRestOfLine();
  // Writes the bytes of the line behind its head to `out` (no line end), streamed.
  void CopyRestOfLine(TextWriter& out);
  // Hands the bytes of the line behind its head to `take` in pieces (no line end), for
  // callers that show long lines whole; a piece is valid only during its call.
  void ReadRestOfLine(const std::function<void(std::string_view)>& take);

  // Closes the file; a failed close raises the run-time error.
  void Close();

  // True when the file read last ended at a 1Ah that has bytes behind it: those bytes
  // were not read. Kept until the next Open.
  bool EndedBeforeItsBytes() const { return bytesAfterMark_; }

  // A file saved with Linux line ends: the line feeds of the file read last that no
  // carriage return goes before, which the line model takes as ordinary bytes. They are
  // counted a block at a time as blocks are read (up to a 1Ah), so the count is the
  // file's once it has been read to its end. Kept until the next Open.
  std::int64_t LineFeedsWithoutCr() const { return lineFeeds_; }
  // The lines read from that file so far; reads past its end yield none.
  std::int64_t LinesRead() const { return linesRead_; }
  // How the lines read so far ended: in CR LF, or in a CR alone. A line with neither, the
  // last one, ended at the end of the file.
  std::int64_t CrLfLineEnds() const { return crLfLineEnds_; }
  std::int64_t LoneCrLineEnds() const { return loneCrLineEnds_; }
  // Where in the file the next byte to read stands, counted from its start: before a line
  // (once AtEnd said false) that line's first byte; at the end the file's size, or the
  // place of its first 1Ah.
  std::uint64_t Offset() const { return blockStart_ + position_; }
  // The open file itself, for a caller that copies a range of it as it stands
  // (TextWriter::CopyFrom); reading it on moves its position, copying does not.
  DosFile& File() { return file_; }
  // Writes the whole lines from here on that end in CR LF to `out` as they stand, a block
  // at a time, and gives how many: the usual listing goes over without a look at each
  // line. Stops before the first line that does not lie whole in the block read or does
  // not end in CR LF (a CR alone, or the text's end), which the caller reads as a line.
  // The reader must stand before a line (nothing of one waiting); the counts of lines
  // read and of their ends go on as for lines read one by one.
  std::int64_t CopyCrLfLines(TextWriter& out);
  // The same lines passed over, written nowhere.
  std::int64_t SkipCrLfLines();
  // The whole lines from here on that the block read holds with their line ends, for the
  // caller to look at itself (LineStretch::ForEachLine), then to pass with PassLines:
  // the lines up to the block's last CR in front of its last byte (a CR that is the
  // block's last byte may take an LF from the next block). Empty where the reader does
  // not stand before a line or the block holds no such line; nothing is read.
  LineStretch WholeLines() const;
  // Moves behind `stretch`, from WholeLines with nothing read since, whose lines ended as
  // `ends` tells (what its ForEachLine gave): the counts of lines read and of their ends
  // go on as for lines read one by one.
  void PassLines(const LineStretch& stretch, const LineEnds& ends);
  // The file's first bytes, up to its first 1Ah, as far as the block read last holds them
  // (also once the reading is at the end behind it): empty once a block behind the first
  // has been read. Valid until the next read.
  std::string_view FirstBlock() const {
    return heldStart_ == 0 && buffer_ ? std::string_view(buffer_->data(), held_)
                                      : std::string_view();
  }
  // True when the file read last ended at a 1Ah (with or without bytes behind it), so
  // that its size is more than where its text ends. Kept until the next Open.
  bool EndedAtMark() const { return ctrlZ_; }
  // Writes the file's bytes from offset `from` up to `to` (at most to where the text
  // ends: its physical end or its first 1Ah) to `out` as they stand, block by block,
  // with no line work: for a caller that knows the range needs none. The reader must be
  // just opened, nothing read yet; a failed read raises error 100 as a line's read does.
  void CopyRangeTo(TextWriter& out, std::uint64_t from, std::uint64_t to);

 private:
  bool AtEndThrough();  // AtEnd for every other case
  // Where the first CR at or after `from` (< filled_) stands in the block, or filled_
  // when there is none: read off the block's CR mask.
  std::size_t FindCr(std::size_t from) const {
    // The block's mask has no bit at or past filled_.
    return FirstCrFrom(crMask_->data(), from, filled_);
  }
  void Reset();
  // Reads the next block, cut at a 1Ah; false at the end of the file. `place` names
  // the routine a failed read is reported from.
  bool Fill(ErrorPlace place);
  // True when a byte is waiting, reading the next block when needed.
  bool Available(ErrorPlace place);
  void RequireOpen(ErrorPlace place) const;
  // Passes over the rest of the line and its line end, handing its bytes to `take` (a
  // callable taking a std::string_view, or nullptr to drop them).
  template <typename Take>
  void PassRestOfLine(const Take& take, ErrorPlace place);
  void ConsumeLineEnd(ErrorPlace place);
  // CopyCrLfLines to `out`, or nowhere when it is nullptr.
  std::int64_t PassCrLfLines(TextWriter* out);

  DosFiles& files_;
  DosFile file_;
  std::unique_ptr<std::array<char, kBlockSize>> buffer_;
  // The CRs of the block in buffer_, found once when it is read.
  std::unique_ptr<std::array<std::uint64_t, kBlockSize / 64>> crMask_;
  BlockScanKind scanKind_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool physicalEnd_ = false;
  bool ctrlZ_ = false;
  bool bytesAfterMark_ = false;
  bool restPending_ = false;
  char lastByte_ = 0;  // the last byte of the block before this one, for the count
  std::int64_t lineFeeds_ = 0;
  std::int64_t linesRead_ = 0;
  std::int64_t crLfLineEnds_ = 0;
  std::int64_t loneCrLineEnds_ = 0;
  std::uint64_t blockStart_ = 0;  // where the block in buffer_ stands in the file
  // The bytes buffer_ holds and where they stand in the file: the block read last, kept
  // when a read at the end brings nothing.
  std::uint64_t heldStart_ = 0;
  std::size_t held_ = 0;
  // Where ReadLineHead found the line's CR in the block (or filled_ when the block holds
  // none from there on), so that the rest of the line is not scanned a second time.
  // Valid until the next Fill.
  std::size_t lineEnd_ = 0;
  bool lineEndKnown_ = false;
  std::array<char, kMaxCapacity> head_{};
};

// What a writer's blocks pass through before they reach its file: a filter may take a
// block in the file's place (a comparison with what the file is to replace, which writes
// nothing while the two agree).
class BlockFilter {
 public:
  virtual ~BlockFilter() = default;
  // Takes the next `size` bytes that are to be written to `file`: true when they need not
  // be written; false when the writer is to write them, after whatever the filter wrote
  // to `file` itself. Failures raise the run-time error.
  virtual bool Take(DosFile& file, const char* bytes, std::size_t size) = 0;
  // True while the filter still takes blocks; once it has let them pass (a difference
  // found), they go to the file as they come.
  virtual bool Taking() const = 0;
  // Takes the next `size` bytes, which are to be copied from the open file `in` from its
  // byte `offset` on (TextWriter::CopyFrom), where the filter can tell without seeing
  // them that they need not be written: true then. False: the caller is to write them
  // through Take as blocks.
  virtual bool TakeRange(DosFile& /*file*/, DosFile& /*in*/, std::uint64_t /*offset*/,
                         std::uint64_t /*size*/) {
    return false;
  }
};

class TextWriter {
 public:
  // As the reader's (a block read is written as it stands).
  static constexpr std::size_t kBlockSize = 256 * 1024;

  explicit TextWriter(DosFiles& files);
  // Writes what is buffered to a file still open, and its handle closes it, ignoring
  // errors, as the run-time support does when a program stops.
  ~TextWriter();
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // Creates the file anew (an existing one is emptied); the failure is the caller's.
  DosResult Create(std::string_view dosName);
  // Writes into a file that is already open for writing (a new file beside the one it
  // is to replace).
  void Attach(DosFile file);
  // Writes through `filter` into a file not made yet: the filter makes it, in the place
  // of the `file` its Take is given, before it lets a block pass to it. Until then
  // nothing is open, and Detach hands back a closed file.
  void AttachPending(BlockFilter* filter);
  // Writes the buffer out and hands the still open file back (for the caller to bring
  // to disk later); a failed write raises error 101.
  DosFile Detach();
  // For a dry run: from here on the writer takes bytes and counts them, and writes them
  // nowhere, until the next Create or Attach. Nothing is open meanwhile.
  void Discard();
  bool IsOpen() const;
  // Passes every block to `filter` before the file, until the next Create, Attach,
  // Discard or Detach (the block the buffer holds at Detach included).
  void SetFilter(BlockFilter* filter) { filter_ = filter; }
  // The bytes written since the file was created or attached (or Discard began).
  std::uint64_t BytesWritten() const { return written_ + used_; }

  // Appends bytes; a failed write (a full disk included) raises error 101.
  void Write(std::string_view bytes) {
    // The usual case, a line that fits in the buffer, without a call: it runs for every
    // line of every listing.
    if ((file_.IsOpen() || pending_) && !bytes.empty() && bytes.size() <= kBlockSize - used_) {
      std::memcpy(buffer_->data() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    WriteThrough(bytes);
  }
  // Appends the bytes followed by CR LF.
  void WriteLine(std::string_view bytes) {
    Write(bytes);
    Write("\r\n");
  }
  // Appends `size` bytes of the open file `in` from its byte `offset` on, file to file in
  // the kernel where the host can (DosFiles::CopyRange). False when the host refuses such
  // a copy, or when a filter still takes the blocks (a copy in the kernel would pass it
  // by): nothing is written then, and the caller writes the bytes itself. A failed copy
  // raises error 101 as a failed write does.
  [[nodiscard]] bool CopyFrom(DosFile& in, std::uint64_t offset, std::uint64_t size);
  // Writes the buffer out and brings the file to disk; a failure raises error 101.
  void Commit();
  // Writes the buffer out and closes the file; failures raise the run-time error.
  void Close();

 private:
  // Write for everything but the usual case: a closed file, an empty text, a text that
  // fills the buffer.
  void WriteThrough(std::string_view bytes);
  void FlushBuffer();
  // Writes `size` bytes to the file; anything less than all of them raises error 101.
  void WriteOut(const char* bytes, std::size_t size);

  DosFiles& files_;
  DosFile file_;
  std::unique_ptr<std::array<char, kBlockSize>> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;  // bytes handed to the file
  bool discard_ = false;
  bool pending_ = false;  // AttachPending: the filter makes the file
  BlockFilter* filter_ = nullptr;
};

// The run-time error places raised here (segment 0002h), with their words.
PlaceTable TextFilePlaces();

}  // namespace platform
