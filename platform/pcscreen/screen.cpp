#include "platform/pcscreen/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

Screen::Screen(int rows)
    : rows_(std::max(rows, 1)), cells_(static_cast<std::size_t>(rows_) * kColumns) {}

namespace {

// Four cells in one 64-bit word: each of the four bytes spread to every other byte (the
// characters), `attributes` holding the attribute in the bytes between.
std::uint64_t FourCells(const std::uint8_t* bytes, std::uint64_t attributes) {
  std::uint32_t four;
  std::memcpy(&four, bytes, sizeof four);
  std::uint64_t cells = four;
  cells = (cells | (cells << 16)) & 0x0000FFFF0000FFFFu;
  cells = (cells | (cells << 8)) & 0x00FF00FF00FF00FFu;
  return cells | attributes;
}

}  // namespace

void Screen::PutRun(int column, int row, const std::uint8_t* bytes, std::size_t size,
                    std::uint8_t attr) {
  Cell* cell = &cells_[Index(column, row)];
  // This runs for every progress text, millions of times in a run: the cells are put
  // together several at once and stored in wide words. A run's last group may overlap
  // the one before it; those cells are simply stored twice with the same value.
  if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2) {
#if defined(__SSE2__)
    if (size >= 16) {
      const __m128i attributes = _mm_set1_epi8(static_cast<char>(attr));
      auto put16 = [&](std::size_t at) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        auto* to = reinterpret_cast<__m128i*>(cell + at);
        _mm_storeu_si128(to, _mm_unpacklo_epi8(chars, attributes));
        _mm_storeu_si128(to + 1, _mm_unpackhi_epi8(chars, attributes));
      };
      std::size_t at = 0;
      for (; at + 16 <= size; at += 16) put16(at);
      if (at < size) put16(size - 16);
      return;
    }
#endif
    if (size >= 4) {
      const std::uint64_t attributes = 0x0100010001000100u * attr;
      auto put4 = [&](std::size_t at) {
        const std::uint64_t cells = FourCells(bytes + at, attributes);
        std::memcpy(static_cast<void*>(cell + at), &cells, sizeof cells);
      };
      std::size_t at = 0;
      for (; at + 4 <= size; at += 4) put4(at);
      if (at < size) put4(size - 4);
      return;
    }
  }
  for (std::size_t i = 0; i < size; ++i) {
    cell[i].ch = bytes[i];
    cell[i].attr = attr;
  }
}

void Screen::Clear(std::uint8_t attr) {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attr});
}

void Screen::ScrollUp(int left, int top, int right, int bottom, int lines, std::uint8_t attr) {
  left = std::max(left, 1);
  top = std::max(top, 1);
  right = std::min(right, kColumns);
  bottom = std::min(bottom, rows_);
  if (left > right || top > bottom) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;
  const auto width = static_cast<std::ptrdiff_t>(right - left + 1);
  for (int row = top; row + lines <= bottom; ++row) {
    auto from = cells_.begin() + static_cast<std::ptrdiff_t>(Index(left, row + lines));
    std::copy(from, from + width, cells_.begin() + static_cast<std::ptrdiff_t>(Index(left, row)));
  }
  for (int row = bottom - lines + 1; row <= bottom; ++row) {
    auto to = cells_.begin() + static_cast<std::ptrdiff_t>(Index(left, row));
    std::fill(to, to + width, Cell{' ', attr});
  }
}

void ScreenLock::WaitUntilFree() const {
  // The holder is another thread copying the screen, a microsecond or so: spin a while,
  // then give the processor away until it is done.
  for (int spins = 0; locked_.load(std::memory_order_relaxed); ++spins) {
    if (spins < 64) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace platform
