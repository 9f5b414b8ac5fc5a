// The driver's pixel font for channel labels: a family's label of up to three characters ("FM1",
// "BD", "adp") drawn as a bitmap of the module's label table, in the layout the program copies
// under a level meter and to the start of a status line.
#pragma once

#include "module/contract.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace kavo {

using LabelBitmap = std::array<uint8_t, kChannelLabelBytes>;

// Glyphs of 4 x 7 pixels (descenders two rows lower) one pixel apart, centred in the 16 pixel
// columns, on the rows of the module's own numbers (from row 3). Letters, digits and a few marks;
// another character is a blank. Characters past the third are left out.
LabelBitmap DrawLabel(std::string_view text);

}  // namespace kavo
