#include "clearer/bios_console.h"

#include <memory>

#include "clearer/clearer_places.h"

namespace clearer {

platform::PlaceTable BiosConsolePlaces() {
  static constexpr platform::ErrorPlaceInfo kPlaces[] = {kBellWritePlace, kStreamErrorPlace};
  return {"clearer/bios_console", kPlaces};
}

void TextStream::Write(std::string_view text) {
  Put(text);
  Flush();
  CheckStatus();
}

void TextStream::WriteLine(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) Put(part);
  Put("\r\n");
  Flush();
  CheckStatus();
}

void TextStream::Open() {
  Run(openRoutine);
  CheckStatus();
}

void TextStream::Close() {
  Run(writeRoutine);
  Run(closeRoutine);
  CheckStatus();
}

void TextStream::Put(std::string_view text) {
  for (char ch : text) {
    buffer[bufferPosition] = static_cast<std::uint8_t>(ch);
    ++bufferPosition;
    // A full buffer goes to the write routine in the middle of the statement.
    if (bufferPosition == kBufferSize) Run(writeRoutine);
  }
}

void TextStream::Run(const Routine& routine) {
  if (!routine) return;
  const std::uint16_t status = routine(*this);
  if (status != 0) ioError = status;
}

void TextStream::Flush() {
  // The flush routine ends every output statement, unless the statement already failed.
  if (ioError == 0) Run(flushRoutine);
}

void TextStream::CheckStatus() {
  // A status recorded during a statement stops the program, as the run-time support
  // does with I/O checking on.
  if (ioError != 0) {
    const auto number = static_cast<platform::DosError>(ioError);
    ioError = 0;
    platform::RaiseRunTimeError(number, kStreamErrorPlace);
  }
}

void BindToConsole(TextStream& stream, platform::Console& console) {
  // The stream's line end, CR LF, is the console's line end; every other byte is a
  // glyph, as the console shows it. A CR at the end of a full buffer waits for what
  // comes next: its LF may be the first byte of the next buffer.
  auto pendingCr = std::make_shared<bool>(false);
  auto show = [&console, pendingCr](TextStream& s, bool statementEnds) -> std::uint16_t {
    std::string_view bytes(reinterpret_cast<const char*>(s.buffer.data()), s.bufferPosition);
    s.bufferPosition = 0;
    if (*pendingCr) {
      *pendingCr = false;
      if (!bytes.empty() && bytes.front() == '\n') {
        console.WriteLine();
        bytes.remove_prefix(1);
      } else {
        console.Write("\r");
      }
    }
    for (std::size_t end = bytes.find("\r\n"); end != std::string_view::npos;
         end = bytes.find("\r\n")) {
      console.WriteLine(bytes.substr(0, end));
      bytes.remove_prefix(end + 2);
    }
    if (!statementEnds && !bytes.empty() && bytes.back() == '\r') {
      *pendingCr = true;
      bytes.remove_suffix(1);
    }
    console.Write(bytes);
    return 0;
  };
  stream.bufferPosition = 0;
  stream.openRoutine = [](TextStream& s) -> std::uint16_t {
    s.bufferPosition = 0;
    return 0;
  };
  stream.writeRoutine = [show](TextStream& s) { return show(s, false); };
  stream.flushRoutine = [show](TextStream& s) { return show(s, true); };
  stream.closeRoutine = [&console, pendingCr](TextStream&) -> std::uint16_t {
    if (*pendingCr) console.Write("\r");
    *pendingCr = false;
    return 0;
  };
}

bool QueryRowsWanted(const std::optional<std::string>& ovcrt) {
  // An empty value counts as not set.
  return !ovcrt.has_value() || ovcrt->empty();
}

void BellStream::Write(char ch) {
  if (!open_) platform::RaiseRunTimeError(platform::DosError::FileNotOpen, kBellWritePlace);
  platform::CheckDos(standardOutput_.Write(std::string_view(&ch, 1)), kBellWritePlace);
}

BiosConsole::BiosConsole(BiosPort& bios, const platform::Environment& environment,
                         platform::StandardOutput& standardOutput, TextStream& output)
    : BellOutput(standardOutput), Output(output), bios_(bios), environment_(environment) {}

void BiosConsole::InstallBiosConsole() {
  if (!QueryRowsWanted(environment_.Get("OVCRT"))) QueryScreenRows = false;

  // Bit 3 of 0040:0087 set means the EGA/VGA adapter is not the active display, so its
  // font service would describe the wrong screen.
  if (QueryScreenRows && (bios_.EgaInfoByte() & 0x08) == 0) {
    platform::Registers registers;
    registers.ax = 0x1130;
    registers.bx = 0x0000;
    // A BIOS without the service leaves DL as it was, so the bottom row stays.
    registers.set_dl(static_cast<std::uint8_t>(ConsoleBottomRow - 1));
    bios_.Interrupt10(registers);
    ConsoleBottomRow = static_cast<std::uint8_t>(registers.dl() + 1);
  }

  // The close routine stays the console library's; the stream is not opened again.
  Output.bufferPosition = 0;
  Output.writeRoutine = [this](TextStream& s) { return BiosConsoleWrite(s); };
  Output.flushRoutine = Output.writeRoutine;
  Output.openRoutine = [this](TextStream& s) { return BiosConsoleOpen(s); };

  BellOutput.Open();
}

std::uint16_t BiosConsole::BiosConsoleOpen(TextStream& stream) {
  stream.writeRoutine = [this](TextStream& s) { return BiosConsoleWrite(s); };
  stream.flushRoutine = stream.writeRoutine;
  stream.closeRoutine = stream.writeRoutine;
  stream.bufferPosition = 0;
  return 0;
}

std::uint16_t BiosConsole::BiosConsoleWrite(TextStream& stream) {
  if (stream.bufferPosition == 0) return 0;

  // The BIOS cursor is the only record of the position between calls.
  platform::Registers registers;
  registers.ax = 0x0300;
  registers.bx = 0x0000;
  bios_.Interrupt10(registers);
  std::uint8_t row = static_cast<std::uint8_t>(registers.dh() + 1);
  std::uint8_t column = static_cast<std::uint8_t>(registers.dl() + 1);

  for (std::size_t i = 0; i < stream.bufferPosition; ++i) {
    const std::uint8_t ch = stream.buffer[i];
    switch (ch) {
      case 7:
        BellOutput.Write(static_cast<char>(ch));
        break;
      case 8:
        if (column > 1) --column;
        break;
      case 9:
        // Stops at 8, 16, ... 80 with 1-based columns, not 9, 17, ...: the BIOS-based
        // arithmetic is applied to the 1-based column.
        column = static_cast<std::uint8_t>((column + 8) & 0xF8);
        // A tab in column 80 lands on 88; it wraps like a character written in column 80.
        if (column > kScreenWidth) {
          column = 1;
          LineFeed(row);
        }
        break;
      case 10:
        LineFeed(row);
        break;
      case 13:
        column = 1;
        break;
      default:
        WriteGlyph(ch);
        // The wrap comes at once after column 80, not with the next character.
        if (column >= kScreenWidth) {
          column = 1;
          LineFeed(row);
        } else {
          ++column;
        }
        break;
    }
    PlaceCursor(row, column);
  }

  stream.bufferPosition = 0;
  return 0;
}

void BiosConsole::BiosConsoleScroll() {
  platform::Registers registers;
  registers.ax = 0x0601;
  registers.bx = static_cast<std::uint16_t>(ConsoleAttribute << 8);
  registers.cx = 0x0000;
  registers.set_dh(static_cast<std::uint8_t>(ConsoleBottomRow - 1));
  registers.set_dl(kScreenWidth - 1);
  bios_.Interrupt10(registers);
}

void BiosConsole::LineFeed(std::uint8_t& row) {
  // The cursor starts on the screen and only this writer moves it, so the row reaches
  // the bottom row exactly; ">=" keeps a cursor found below it from running further.
  if (row >= ConsoleBottomRow) {
    BiosConsoleScroll();
  } else {
    ++row;
  }
}

void BiosConsole::WriteGlyph(std::uint8_t ch) {
  platform::Registers registers;
  registers.ax = static_cast<std::uint16_t>(0x0900 | ch);
  registers.bx = ConsoleAttribute;  // BH page 0, BL the attribute
  registers.cx = 1;
  bios_.Interrupt10(registers);
}

void BiosConsole::PlaceCursor(std::uint8_t row, std::uint8_t column) {
  platform::Registers registers;
  registers.ax = 0x0200;
  registers.bx = 0x0000;
  registers.set_dh(static_cast<std::uint8_t>(row - 1));
  registers.set_dl(static_cast<std::uint8_t>(column - 1));
  bios_.Interrupt10(registers);
}

}  // namespace clearer
