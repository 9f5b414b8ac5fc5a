// A module played by a C++ test double: the bridge module (BRIDGE.KMD) hands every entry to
// this object through INT F0h. It answers like a well-behaved module and records every call.
#pragma once

#include "machine/machine.h"
#include "shell/app_state.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kavo::testing {

class FakeModule {
 public:
  static constexpr uint8_t kBridgeVector = 0xF0;
  // Where the fake keeps its texts and label bitmaps in the module's segment.
  static constexpr uint16_t kTextsOffset = 0x0100;
  static constexpr uint16_t kLabelsOffset = 0x0200;
  static constexpr uint16_t kImageSize = 0x0800;

  struct Call {
    uint8_t code;
    uint8_t argument;
    uint16_t dx;
  };

  explicit FakeModule(Machine& machine) : machine_(machine) {
    machine.SetService(kBridgeVector, [this](Regs& regs) { Handle(regs); });
  }

  uint16_t probe_result = 0;
  uint8_t line_count = 4;
  uint8_t track_count = 6;
  uint8_t meter_channels = 16;
  uint8_t module_flags = 0x02;  // live play data
  uint16_t tick_result = 1;
  uint16_t tempo_loop = (120 << 8) | 1;
  // Called on ModStart after the defaults were filled in, to change ModuleShared further.
  std::function<void(FarPtr shared)> on_start;
  // Called for every entry before the fake's own handling; returning true skips it.
  std::function<bool(Regs& regs)> intercept;

  std::vector<Call> calls;
  std::vector<std::string> events;  // codes as text, for order checks ("probe", "start", ...)

  int Count(uint8_t code) const {
    int n = 0;
    for (const Call& c : calls) n += c.code == code;
    return n;
  }

 private:
  void Handle(Regs& regs) {
    const uint8_t code = regs.al();
    calls.push_back({code, regs.ah(), regs.dx});
    if (code != 0x81 && code != 0x84 && code != 0x80 && code != 0x82 && code != 0x83) {
      events.push_back(Name(code));
    }
    if (intercept && intercept(regs)) return;
    Memory& memory = machine_.memory();
    const FarPtr shared = MakeFar(regs.es, regs.bx);
    switch (code) {
      case 0x00:
        regs.ax = probe_result;
        break;
      case 0x01:
        Start(shared);
        break;
      case 0x80: {  // an empty display program
        const FarPtr program = memory.ReadFar(shared + 0x2A);
        memory.Write8(program, 0xFE);
        memory.Write8(program + 1, 0xFE);
        break;
      }
      case 0x82: {
        memory.Fill(memory.ReadFar(shared + 0x32), 16, 0xFF);
        memory.Fill(memory.ReadFar(shared + 0x36), 16, 0xFF);
        break;
      }
      case 0x83:
        regs.ax = tempo_loop;
        break;
      case 0x84:
        regs.ax = tick_result;
        break;
      default:
        break;
    }
  }

  void Start(FarPtr shared) {
    Memory& memory = machine_.memory();
    const uint16_t image_seg = App().moduleImage.seg;
    memory.Write8(shared + 0x00, module_flags);
    memory.Write8(shared + 0x01, 8);
    memory.Write8(shared + 0x02, meter_channels);
    memory.Write8(shared + 0x03, track_count);
    memory.Write8(shared + 0x04, line_count);
    memory.Write16(shared + 0x05, 0);
    memory.Write16(shared + 0x07, 0);
    memory.Write16(shared + 0x09, kImageSize);
    const char* texts[] = {"MID\0", "", "HOME", "TEXT1", "TEXT2", "FAKEMOD ", "INFO"};
    uint16_t at = kTextsOffset;
    uint16_t offsets[7];
    for (int i = 0; i < 7; ++i) {
      offsets[i] = at;
      const std::string text = i == 0 ? std::string("MID\0", 4) : std::string(texts[i]);
      memory.WriteString(MakeFar(image_seg, at), text);
      at = static_cast<uint16_t>(at + text.size() + 1);
    }
    memory.Write16(shared + 0x0B, offsets[0]);
    memory.Write16(shared + 0x0D, offsets[1]);
    memory.Write16(shared + 0x0F, offsets[2]);
    memory.Write16(shared + 0x11, offsets[3]);
    memory.Write16(shared + 0x13, offsets[4]);
    memory.Write16(shared + 0x15, offsets[5]);
    memory.Write16(shared + 0x17, kLabelsOffset);
    memory.Write16(shared + 0x19, offsets[6]);
    memory.Write8(shared + 0x1D, 0);
    memory.WriteFar(shared + 0x1E, MakeFar(image_seg, offsets[1]));
    if (on_start) on_start(shared);
  }

  static std::string Name(uint8_t code) {
    switch (code) {
      case 0x00:
        return "probe";
      case 0x01:
        return "start";
      case 0x02:
        return "end";
      case 0x06:
        return "load";
      case 0x07:
        return "restart";
      case 0x0E:
        return "option";
      default: {
        char text[8];
        std::snprintf(text, sizeof text, "%02X", code);
        return text;
      }
    }
  }

  Machine& machine_;
};

}  // namespace kavo::testing
