// SORVIK's BIOS console writer. Standard output is a text stream with a 128-character
// buffer and four routines; once `InstallBiosConsole` has run, every character written to
// it is put on the screen through INT 10h (attribute 7, page 0, the writer's own cursor
// moves and scrolling) and never reaches the operating system's standard output. Only
// bells are handed on, through `BellOutput`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dosfs/dos_error.h"
#include "platform/dosfs/error_place.h"
#include "platform/host/environment.h"
#include "platform/pcscreen/bios_video.h"
#include "platform/pcscreen/console.h"
#include "platform/process/standard_output.h"

namespace clearer {

// A text stream for output: characters wait in the buffer until a routine shows them.
// Each routine takes the stream and returns a status; 0 is success, anything else is
// recorded as the stream's I/O error and stops the program at the end of the statement.
class TextStream {
 public:
  static constexpr std::size_t kBufferSize = 128;
  using Routine = std::function<std::uint16_t(TextStream&)>;

  // One output statement: the bytes go into the buffer (the write routine runs whenever
  // it is full), then the flush routine runs.
  void Write(std::string_view text);
  // One output statement of several parts, followed by CR LF.
  void WriteLine(std::initializer_list<std::string_view> parts);
  // Opening the stream again: runs the open routine.
  void Open();
  // Closing: the write routine for anything still waiting, then the close routine.
  void Close();

  std::array<std::uint8_t, kBufferSize> buffer{};
  std::uint16_t bufferPosition = 0;  // the number of characters waiting
  Routine openRoutine;
  Routine writeRoutine;
  Routine flushRoutine;
  Routine closeRoutine;
  std::uint16_t ioError = 0;  // the last nonzero status a routine returned

 private:
  void Put(std::string_view text);
  void Run(const Routine& routine);
  void Flush();
  void CheckStatus();
};

// Binds `stream` to the console library, as the run-time start-up does with standard
// output: write and flush show the buffer through the console, where the stream's CR LF
// ends a line and every other byte is a glyph; close shows a CR that still waits for
// its LF.
void BindToConsole(TextStream& stream, platform::Console& console);

// Whether start-up asks the BIOS for the screen's rows, given the value of "OVCRT":
// yes when it is absent or empty.
bool QueryRowsWanted(const std::optional<std::string>& ovcrt);

// The writer's way to the BIOS: INT 10h with registers, and the data byte at 0040:0087.
// Tests derive from it to count or record the calls.
class BiosPort {
 public:
  explicit BiosPort(platform::BiosVideo& bios) : bios_(bios) {}
  virtual ~BiosPort() = default;
  virtual void Interrupt10(platform::Registers& registers) { bios_.Interrupt10(registers); }
  virtual std::uint8_t EgaInfoByte() { return bios_.EgaInfoByte(); }

 private:
  platform::BiosVideo& bios_;
};

// A text stream bound to the empty name, which stands for the operating system's
// standard output; it carries bell characters only. Each bell is written as it comes,
// to the console and to a file alike.
class BellStream {
 public:
  explicit BellStream(platform::StandardOutput& standardOutput) : standardOutput_(standardOutput) {}
  void Open() { open_ = true; }
  bool IsOpen() const { return open_; }
  // A bell that cannot be written raises the run-time error.
  void Write(char ch);

 private:
  platform::StandardOutput& standardOutput_;
  bool open_ = false;
};

class BiosConsole {
 public:
  BiosConsole(BiosPort& bios, const platform::Environment& environment,
              platform::StandardOutput& standardOutput, TextStream& output);

  // Start-up step, after the screen has been cleared with the cursor at (1,1): reads
  // "OVCRT", asks the BIOS for the screen's rows when wanted and possible, and makes the
  // writer the write, flush and open routine of `Output`. `BellOutput` is opened.
  void InstallBiosConsole();

  // The write and flush routine: shows the waiting characters at the BIOS cursor of page
  // 0, empties the buffer and returns 0. An empty buffer makes no BIOS call.
  std::uint16_t BiosConsoleWrite(TextStream& stream);
  // The open routine: makes BiosConsoleWrite the write, flush and close routine and
  // empties the buffer; returns 0.
  std::uint16_t BiosConsoleOpen(TextStream& stream);
  // Scrolls rows 1 to ConsoleBottomRow, columns 1 to 80, up by one line; the bottom row
  // becomes blanks in ConsoleAttribute.
  void BiosConsoleScroll();

  static constexpr std::uint8_t ConsoleAttribute = 0x07;  // light grey on black
  static constexpr std::uint8_t kScreenWidth = 80;

  std::uint8_t ConsoleBottomRow = 25;  // 1-based; the lowest row the writer uses
  bool QueryScreenRows = true;
  BellStream BellOutput;
  TextStream& Output;  // standard output

 private:
  void LineFeed(std::uint8_t& row);
  void WriteGlyph(std::uint8_t ch);
  void PlaceCursor(std::uint8_t row, std::uint8_t column);

  BiosPort& bios_;
  const platform::Environment& environment_;
};

// Fixed places named in the run-time error report for failures raised here.
inline constexpr platform::ErrorPlaceInfo kBellWritePlace{
    {0x0021, 0x0010},
    "writing a bell character to standard output",
    "standard output is a file on a full disk or cannot be written"};
inline constexpr platform::ErrorPlaceInfo kStreamErrorPlace{
    {0x0021, 0x0020},
    "writing a message to the screen",
    "this does not happen on a working system: report it"};

}  // namespace clearer
