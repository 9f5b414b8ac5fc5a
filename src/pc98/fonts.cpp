#include "pc98/fonts.h"

namespace kavo {

const uint8_t Font8x8[kFont8x8Glyphs * 8] = {};
const uint8_t Font8x12[kFont8x12Glyphs * 12] = {};
const uint8_t Font8x16[kFont8x16Glyphs * 16] = {};
const uint8_t OwnKanaFont[(kOwnKanaLetters + kOwnKanaKana) * 32] = {};
const uint8_t LogoBitmap[kLogoRows * kLogoWidthBytes] = {};

}  // namespace kavo
