// INT 10h video services on the screen, and the BIOS data byte at 0040:0087. Rows and
// columns are counted from 0, as the BIOS counts them. `Interrupt10` decodes registers
// into calls of the typed services. While another thread reads the screen (the terminal
// view's), each service changes it under that reader's ScreenLock.
#pragma once

#include <cstdint>

#include "platform/pcscreen/screen.h"

namespace platform {

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  std::uint8_t ch() const { return static_cast<std::uint8_t>(cx >> 8); }
  std::uint8_t cl() const { return static_cast<std::uint8_t>(cx); }
  std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
  void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
  void set_dh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00FF) | (v << 8)); }
  void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }
};

struct BiosOptions {
  bool fontService = true;      // AX=1130h answers (EGA/VGA BIOS)
  std::uint8_t egaInfo = 0x00;  // 0040:0087; bit 3 clear: EGA/VGA is the active display
};

class BiosVideo {
 public:
  explicit BiosVideo(Screen& screen, BiosOptions options = {});

  // The lock the services hold while they change the screen; null: none.
  void SetScreenLock(ScreenLock* lock) { lock_ = lock; }

  // Decodes AH (and AL for 11h) and runs the service; output registers are set.
  void Interrupt10(Registers& registers);

  // AH=02h and 03h on page 0 (other pages are ignored: there is one screen).
  void SetCursor(std::uint8_t page, std::uint8_t row, std::uint8_t column);
  void ReadCursor(std::uint8_t page, std::uint8_t* row, std::uint8_t* column) const;
  // AH=06h: scroll the window up; corners are clamped to the screen; 0 lines blanks it.
  void ScrollUp(std::uint8_t lines, std::uint8_t attr, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right);
  // AH=09h: `count` copies at the cursor, the cursor does not move.
  void WriteCharAttr(std::uint8_t page, std::uint8_t ch, std::uint8_t attr, std::uint16_t count);
  // AX=1130h: DL becomes the screen's last row counted from 0; without the service the
  // registers stay as they were.
  void FontInformation(Registers& registers) const;

  // The BIOS data byte at 0040:0087.
  std::uint8_t EgaInfoByte() const { return options_.egaInfo; }
  const Screen& GetScreen() const { return screen_; }

 private:
  Screen& screen_;
  BiosOptions options_;
  ScreenLock* lock_ = nullptr;
};

}  // namespace platform
