// libFuzzer target for the text preparation and drawing that every screen uses: the input is a
// text (Shift-JIS, controls, escapes and all) laid out by WrapText as the information lines and
// the Title list use it, normalised as titles are, padded, and drawn in each text size, with
// numbers formatted from its first bytes.
#include "fuzz/fuzz_program.h"
#include "pc98/text.h"
#include "pc98/text_format.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavo;
  FuzzedDataProvider input(data, size);
  fuzz::FuzzProgram program;
  Memory& memory = program.machine.memory();
  const uint16_t cols = input.ConsumeIntegralInRange<uint16_t>(1, 80);
  const uint16_t lines = input.ConsumeIntegralInRange<uint16_t>(1, 4);
  const uint16_t tab = input.ConsumeIntegralInRange<uint16_t>(0, 16);
  const uint16_t value = input.ConsumeIntegral<uint16_t>();
  const uint16_t flags = input.ConsumeIntegral<uint16_t>();
  const uint16_t position = input.ConsumeIntegralInRange<uint16_t>(0, 80 * 380);
  const std::string text = input.ConsumeRemainingBytesAsString().substr(0, 1024);

  // Source, destination and scratch in free memory between the planes, apart from each other.
  const FarPtr src = MakeFar(0xD000, 0);
  const FarPtr wrapped = MakeFar(0xD100, 0);
  const FarPtr scratch = MakeFar(0xD200, 0);
  memory.Fill(src, 1025, 0);
  memory.WriteString(src, text.substr(0, text.find('\0')));

  WrapText(wrapped, src, cols, lines, tab);
  for (uint16_t i = 0; i < lines; ++i) {
    const FarPtr line = wrapped + static_cast<uint16_t>(i * (2 * cols + 1));
    DrawLargeText(position, line, 1);
    DrawText12(position, line, 2);
  }
  memory.Fill(scratch, 1100, ' ');
  NormalizeTitleText(scratch, src);
  memory.Write8(scratch + 1024, 0);
  DrawText8(position, scratch, 3);
  DrawText16(position, scratch, 4);
  DrawText16Own(position, scratch, 5);
  memory.WriteString(scratch, text.substr(0, std::min<size_t>(text.find('\0'), 80)));
  PadWithSpaces(scratch, static_cast<int16_t>(cols));
  FormatDecimal(scratch + 100, value, flags);
  FormatHex(scratch + 120, value, flags & 7);
  return 0;
}
