#include "driver/label_font.h"

#include <algorithm>
#include <cstddef>

namespace kavo {
namespace {

constexpr int kGlyphColumns = 4;
constexpr int kGlyphRows = 9;  // 7 above the baseline, 2 for descenders
constexpr int kFirstRow = 3;   // where the module's numbers begin
constexpr int kLabelColumns = 16;
constexpr size_t kMaxChars = 3;

// Each glyph's rows top first, one hex digit a row: bit 3 is the leftmost pixel. The digits are
// the module's own 5-pixel digits narrowed by a column (three of those would not fit in 16).
struct Glyph {
  char c;
  const char* rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', "69BD99600"},  {'1', "4C4444E00"}, {'2', "691248F00"}, {'3', "F24219600"},
    {'4', "26AAF2200"},  {'5', "F8E119600"}, {'6', "348E99600"}, {'7', "F12444400"},
    {'8', "699699600"},  {'9', "699712C00"}, {'A', "699F99900"}, {'B', "E99E99E00"},
    {'C', "698889600"},  {'D', "E99999E00"}, {'E', "F88E88F00"}, {'F', "F88E88800"},
    {'G', "698B99700"},  {'H', "999F99900"}, {'I', "E44444E00"}, {'J', "72222A400"},
    {'K', "99ACA9900"},  {'L', "888888F00"}, {'M', "9FF999900"}, {'N', "9DDBB9900"},
    {'O', "699999600"},  {'P', "E99E88800"}, {'Q', "69999A500"}, {'R', "E99EA9900"},
    {'S', "698619600"},  {'T', "E44444400"}, {'U', "999999600"}, {'V', "999996600"},
    {'W', "9999FF900"},  {'X', "996669900"}, {'Y', "AAA444400"}, {'Z', "F12448F00"},
    {'a', "006179700"},  {'b', "88E999E00"}, {'c', "007888700"}, {'d', "117999700"},
    {'e', "0069F8700"},  {'f', "344E44400"}, {'g', "007999716"}, {'h', "88E999900"},
    {'i', "40C444E00"},  {'j', "2062222A4"}, {'k', "889ACA900"}, {'l', "C44444E00"},
    {'m', "00AFF9900"},  {'n', "00E999900"}, {'o', "006999600"}, {'p', "00E999E88"},
    {'q', "007999711"},  {'r', "00BC88800"}, {'s', "007861E00"}, {'t', "44E444300"},
    {'u', "009999700"},  {'v', "009996600"}, {'w', "0099FF600"}, {'x', "009666900"},
    {'y', "009999716"},  {'z', "00F248F00"}, {'-', "000F00000"}, {'+', "044E44000"},
    {'#', "0AFAFA000"},  {'.', "000000400"}, {'/', "112244880"}, {':', "004004000"},
    {'\'', "440000000"},
};

const char* RowsOf(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return g.rows;
  }
  return nullptr;
}

int Nibble(char hex) { return hex <= '9' ? hex - '0' : hex - 'A' + 10; }

void SetPixel(LabelBitmap& bitmap, int row, int column) {
  bitmap[static_cast<size_t>(row * 2 + column / 8)] |= static_cast<uint8_t>(0x80 >> (column % 8));
}

}  // namespace

LabelBitmap DrawLabel(std::string_view text) {
  LabelBitmap bitmap{};
  const size_t n = std::min(text.size(), kMaxChars);
  if (n == 0) return bitmap;
  const int width = static_cast<int>(n) * (kGlyphColumns + 1) - 1;
  int left = (kLabelColumns - width) / 2;
  for (size_t i = 0; i < n; ++i, left += kGlyphColumns + 1) {
    const char* rows = RowsOf(text[i]);
    if (!rows) continue;
    for (int r = 0; r < kGlyphRows; ++r) {
      const int bits = Nibble(rows[r]);
      for (int x = 0; x < kGlyphColumns; ++x) {
        if (bits & (8 >> x)) SetPixel(bitmap, kFirstRow + r, left + x);
      }
    }
  }
  return bitmap;
}

}  // namespace kavo
