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
  uint8_t module_flags = kModuleLivePlayData;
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
    if (code != kModFrame && code != kModTick && code != kModGetTrackDisplay &&
        code != kModGetTrackNotes && code != kModGetTempoLoop) {
      events.push_back(Name(code));
    }
    if (intercept && intercept(regs)) return;
    Memory& memory = machine_.memory();
    const FarPtr shared = MakeFar(regs.es, regs.bx);
    switch (code) {
      case kModProbe:
        regs.ax = probe_result;
        break;
      case kModStart:
        Start(shared);
        break;
      case kModGetTrackDisplay: {  // an empty display program
        const FarPtr program = memory.ReadFar(shared + shared_offset::kDisplayProgramPtr);
        memory.Write8(program, 0xFE);
        memory.Write8(program + 1, 0xFE);
        break;
      }
      case kModGetTrackNotes: {
        memory.Fill(memory.ReadFar(shared + shared_offset::kNoteListAPtr), 16, 0xFF);
        memory.Fill(memory.ReadFar(shared + shared_offset::kNoteListBPtr), 16, 0xFF);
        break;
      }
      case kModGetTempoLoop:
        regs.ax = tempo_loop;
        break;
      case kModTick:
        regs.ax = tick_result;
        break;
      default:
        break;
    }
  }

  void Start(FarPtr shared) {
    Memory& memory = machine_.memory();
    const uint16_t image_seg = App().moduleImage.seg;
    memory.Write8(shared + shared_offset::kModuleFlags, module_flags);
    memory.Write8(shared + shared_offset::kTitleTabWidth, 8);
    memory.Write8(shared + shared_offset::kMeterChannelCount, meter_channels);
    memory.Write8(shared + shared_offset::kTrackCount, track_count);
    memory.Write8(shared + shared_offset::kLineCount, line_count);
    memory.Write16(shared + shared_offset::kWorkSize1, 0);
    memory.Write16(shared + shared_offset::kWorkSize2, 0);
    memory.Write16(shared + shared_offset::kImageSize, kImageSize);
    const char* texts[] = {"MID\0", "", "HOME", "TEXT1", "TEXT2", "FAKEMOD ", "INFO"};
    uint16_t at = kTextsOffset;
    uint16_t offsets[7];
    for (int i = 0; i < 7; ++i) {
      offsets[i] = at;
      const std::string text = i == 0 ? std::string("MID\0", 4) : std::string(texts[i]);
      memory.WriteString(MakeFar(image_seg, at), text);
      at = static_cast<uint16_t>(at + text.size() + 1);
    }
    memory.Write16(shared + shared_offset::kExtListOffset, offsets[0]);
    memory.Write16(shared + shared_offset::kExtraLabelsOffset, offsets[1]);
    memory.Write16(shared + shared_offset::kHomeKeyTextOffset, offsets[2]);
    memory.Write16(shared + shared_offset::kScreenText1Offset, offsets[3]);
    memory.Write16(shared + shared_offset::kScreenText2Offset, offsets[4]);
    memory.Write16(shared + shared_offset::kModuleIdOffset, offsets[5]);
    memory.Write16(shared + shared_offset::kChannelLabelOffset, kLabelsOffset);
    memory.Write16(shared + shared_offset::kInfoTextOffset, offsets[6]);
    memory.Write8(shared + shared_offset::kInfoMode, 0);
    memory.WriteFar(shared + shared_offset::kPlayingNamePtr, MakeFar(image_seg, offsets[1]));
    if (on_start) on_start(shared);
  }

  static std::string Name(uint8_t code) {
    switch (code) {
      case kModProbe:
        return "probe";
      case kModStart:
        return "start";
      case kModEnd:
        return "end";
      case kModLoadAndPlay:
        return "load";
      case kModRestart:
        return "restart";
      case kModSetOption:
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
