#include "pc98/text_format.h"

#include "machine/sjis.h"
#include "pc98/detail/hardware.h"

#include <algorithm>
#include <string_view>

namespace kavo {
namespace {

// Entry k is the value of the k-th digit from the right; entry 0 serves no digit.
constexpr uint16_t kDecimalPlaces[6] = {0, 1, 10, 100, 1000, 10000};
constexpr uint16_t kHexPlaces[5] = {0, 1, 16, 256, 4096};
constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr std::string_view kEscapeFinals = "=HfABCDEMsunJ*KkLM)lhpPm!";
constexpr int kMaxEscapeLength = 20;
// One whole segment: a far string without a NUL ends there.
constexpr uint32_t kMaxTextBytes = 0x10000;

// 85DEh-85E2h and 8690h-869Eh in one-byte form.
constexpr uint8_t kKana85DE[5] = {0x20, 0x20, 0xDC, 0xB6, 0xB9};
constexpr uint8_t kSymbols8690[15] = {0x27, 0x22, 0x60, 0x22, 0x5B, 0x5D, 0x3C, 0x3E,
                                      0x3C, 0x3E, 0xA2, 0xA3, 0x5B, 0x5D, 0x2D};

// Writes bytes one after another from a far address.
struct Writer {
  FarPtr at;
  uint16_t pos = 0;
  void Put(uint8_t c) { detail::PokeFar(at + pos++, c); }
};

uint8_t SourceByte(FarPtr src, uint32_t i) {
  return detail::PeekFar(src + static_cast<uint16_t>(i));
}

}  // namespace

void FormatDecimal(FarPtr out, uint16_t value, uint16_t flags) {
  Writer w{out};
  const int width = flags & 0xFF;
  if (flags & kFormatSign) {
    if (static_cast<int16_t>(value) < 0) {
      w.Put('-');
      value = static_cast<uint16_t>(-value);
    } else {
      w.Put(' ');
    }
  }
  uint8_t pad = (flags & kFormatZeroPadding) ? '0' : ' ';
  if (width < 5 && value >= kDecimalPlaces[width + 1]) {
    value = static_cast<uint16_t>(kDecimalPlaces[width + 1] - 1);
  }
  // Columns beyond the place-value table are leading padding.
  for (int k = width; k > 5; --k) w.Put(pad);
  for (int k = std::min(width, 5); k >= 1; --k) {
    const int digit = value / kDecimalPlaces[k];
    value = static_cast<uint16_t>(value - digit * kDecimalPlaces[k]);
    if (digit == 0 && k > 1) {
      w.Put(pad);
    } else {
      w.Put(static_cast<uint8_t>('0' + digit));
      pad = '0';
    }
  }
  w.Put(0);
}

void FormatHex(FarPtr out, uint16_t value, uint16_t digits) {
  Writer w{out};
  if (digits < 4 && value >= kHexPlaces[digits + 1]) {
    value = static_cast<uint16_t>(kHexPlaces[digits + 1] - 1);
  }
  for (int k = digits; k > 4; --k) w.Put('0');
  for (int k = std::min<int>(digits, 4); k >= 1; --k) {
    const int digit = value / kHexPlaces[k];
    value = static_cast<uint16_t>(value - digit * kHexPlaces[k]);
    w.Put(static_cast<uint8_t>(kHexDigits[digit]));
  }
  w.Put(0);
}

void PadWithSpaces(FarPtr text, int16_t width) {
  if (width <= 0) return;
  if (const auto bytes = detail::FarBytes(text, static_cast<uint16_t>(width + 1)); !bytes.empty()) {
    const auto end = bytes.begin() + width;
    const auto nul = std::find(bytes.begin(), end, 0);
    if (nul == end) return;  // width characters or more
    std::fill(nul, end, ' ');
    *end = 0;
    return;
  }
  int length = 0;
  while (length < 0xFFFF && detail::PeekFar(text + static_cast<uint16_t>(length)) != 0) ++length;
  if (length >= width) return;
  Writer w{text, static_cast<uint16_t>(length)};
  for (int i = length; i < width; ++i) w.Put(' ');
  w.Put(0);
}

void NormalizeTitleText(FarPtr dest, FarPtr src) {
  Writer w{dest};
  uint32_t i = 0;
  while (i < kMaxTextBytes) {
    const uint8_t b1 = SourceByte(src, i);
    if (b1 == 0) break;
    const uint8_t b2 = SourceByte(src, i + 1);
    if (!IsSjisPair(b1, b2)) {
      w.Put(b1 == '\r' || b1 == '\n' ? ' ' : b1);
      i += 1;
      continue;
    }
    i += 2;
    const uint16_t code = static_cast<uint16_t>((b1 << 8) | b2);
    if (!IsSjisHalfWidth(code)) {
      w.Put(b1);
      w.Put(b2);
    } else if (code <= 0x857E) {
      w.Put(static_cast<uint8_t>(b2 - 0x1F));
    } else if (code <= 0x859E) {
      w.Put(static_cast<uint8_t>(b2 - 0x20));
    } else if (code <= 0x85DD) {
      w.Put(static_cast<uint8_t>(b2 + 2));
    } else if (code <= 0x85E2) {
      w.Put(kKana85DE[code - 0x85DE]);
    } else if (code == 0x85E3) {
      w.Put(0xB3);
      w.Put(0xDE);
    } else if (code <= 0x85F2) {
      w.Put(static_cast<uint8_t>(b2 - 0x2E));
      w.Put(0xDE);
    } else if (code <= 0x85FC) {
      w.Put(static_cast<uint8_t>(0xCA + (code - 0x85F3) / 2));
      w.Put((code - 0x85F3) % 2 == 0 ? 0xDE : 0xDF);
    } else if (code <= 0x868F) {
      w.Put(' ');
    } else if (code <= 0x869E) {
      w.Put(kSymbols8690[code - 0x8690]);
    } else {
      ++w.pos;  // 869Fh: one position that keeps the caller's fill
    }
  }
}

void WrapText(FarPtr dest, FarPtr src, uint16_t cols, uint16_t maxLines, uint16_t tabWidth) {
  const auto lineBytes = static_cast<uint16_t>(2 * cols + 1);
  // With no columns every line is empty; nothing of the text fits.
  if (cols == 0) {
    for (uint16_t line = 0; line < maxLines; ++line) {
      detail::PokeFar(dest + static_cast<uint16_t>(line * lineBytes), 0);
    }
    return;
  }
  uint16_t line = 0;
  uint16_t col = 0;
  Writer w{dest};
  auto endLine = [&] {
    for (; col < cols; ++col) w.Put(' ');
    w.Put(0);
    ++line;
    col = 0;
    w.pos = static_cast<uint16_t>(line * lineBytes);
  };

  uint32_t i = 0;
  uint8_t previous = 0;         // the last source byte taken
  bool lineJustFilled = false;  // the last character filled a line: a CR right after it is eaten
  while (line < maxLines && i < kMaxTextBytes) {
    const uint8_t b = SourceByte(src, i);
    if (b == 0) break;
    const bool afterFill = lineJustFilled;
    lineJustFilled = false;
    if (b == '\t') {
      ++i;
      if (tabWidth > 0) {
        const int stop = std::min<int>(col + tabWidth - col % tabWidth, cols);
        while (col < stop) {
          w.Put(' ');
          ++col;
        }
      } else if (previous != '\t') {
        w.Put(' ');
        ++col;
      }
      previous = b;
    } else if (b == '\r') {
      ++i;
      previous = b;
      if (!afterFill) endLine();
      continue;
    } else if (b == 0x1B) {
      ++i;
      previous = b;
      for (int n = 0; n < kMaxEscapeLength; ++n) {
        const uint8_t c = SourceByte(src, i);
        if (c == 0) break;
        ++i;
        previous = c;
        if (kEscapeFinals.find(static_cast<char>(c)) != std::string_view::npos) break;
      }
      continue;
    } else if (b < 0x20) {
      ++i;
      previous = b;
      continue;
    } else if (const uint8_t b2 = SourceByte(src, i + 1); IsSjisPair(b, b2)) {
      const int width = IsSjisHalfWidth(static_cast<uint16_t>((b << 8) | b2)) ? 1 : 2;
      if (col + width <= cols) {
        w.Put(b);
        w.Put(b2);
        col = static_cast<uint16_t>(col + width);
        i += 2;
        previous = b2;
      } else {
        w.Put(' ');  // the last column stays blank; the character starts the next line
        ++col;
      }
    } else {
      w.Put(b);
      ++col;
      ++i;
      previous = b;
    }
    if (col >= cols) {
      endLine();
      lineJustFilled = true;
    }
  }
  while (line < maxLines) endLine();
}

}  // namespace kavo
