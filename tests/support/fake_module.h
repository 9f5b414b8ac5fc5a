// The driver module played by a C++ test double: the bridge module (BRIDGE.KMD) hands every
// entry to this object through INT F0h, so each call goes through the real gate and real module
// code. It answers like a well-behaved module, by function code, and records every call; a test
// replaces or adds answers per code.
#pragma once

#include "machine/machine.h"
#include "shell/app_state.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kavo::testing {

class FakeModule {
 public:
  static constexpr uint8_t kBridgeVector = 0xF0;
  // Where the fake keeps its texts and label bitmaps in the module's segment after ModStart.
  static constexpr uint16_t kTextsOffset = 0x0100;
  static constexpr uint16_t kLabelsOffset = 0x0200;
  static constexpr uint16_t kImageSize = 0x0800;

  struct Call {
    uint8_t code;
    uint8_t argument;  // AH
    uint16_t dx;
  };
  struct Notes {
    std::vector<uint8_t> a, b;
  };

  explicit FakeModule(Machine& machine) : machine_(machine) {
    machine.SetService(kBridgeVector, [this](Regs& regs) { Handle(regs); });
  }

  // What ModStart reports.
  uint8_t line_count = 4;
  uint8_t track_count = 6;
  uint8_t meter_channels = 16;
  uint8_t module_flags = kModuleLivePlayData;
  // Called on ModStart after the defaults were filled in, to change ModuleShared further.
  std::function<void(FarPtr shared)> on_start;

  // The other answers.
  uint16_t probe_result = 0;
  uint16_t tick_result = 1;
  uint16_t tempo_loop = (120 << 8) | 1;
  std::map<uint8_t, std::vector<uint8_t>> programs;  // ModGetTrackDisplay by track; else empty
  std::map<uint8_t, Notes> notes;                    // ModGetTrackNotes by track; else none
  // An answer in place of the fake's own for a function code.
  std::map<uint8_t, std::function<void(Regs& regs)>> answers;
  // Called for every entry before any answer; returning true skips the answer.
  std::function<bool(Regs& regs)> intercept;
  // Called for every entry after the answer.
  std::function<void(uint8_t code, Regs& regs)> on_call;

  std::vector<Call> calls;
  std::vector<std::string> events;  // main-line codes as text, for order checks ("probe", ...)

  int Count(uint8_t code) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [code](const Call& c) { return c.code == code; }));
  }
  std::vector<Call> CallsOf(uint8_t code) const {
    std::vector<Call> out;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [code](const Call& c) { return c.code == code; });
    return out;
  }
  // The arguments (AH) of the calls of one code, in order.
  std::vector<uint8_t> ArgsOf(uint8_t code) const {
    std::vector<uint8_t> out;
    for (const Call& c : CallsOf(code)) out.push_back(c.argument);
    return out;
  }

 private:
  void Handle(Regs& regs) {
    const uint8_t code = regs.al();
    calls.push_back({code, regs.ah(), regs.dx});
    if (code != kModFrame && code != kModTick && code != kModGetTrackDisplay &&
        code != kModGetTrackNotes && code != kModGetTempoLoop) {
      events.push_back(Name(code));
    }
    if (!(intercept && intercept(regs))) {
      if (const auto it = answers.find(code); it != answers.end()) {
        it->second(regs);
      } else {
        Answer(regs);
      }
    }
    if (on_call) on_call(code, regs);
  }

  void Answer(Regs& regs) {
    Memory& memory = machine_.memory();
    const FarPtr shared = MakeFar(regs.es, regs.bx);
    const uint8_t track = regs.ah();
    switch (regs.al()) {
      case kModProbe:
        regs.ax = probe_result;
        break;
      case kModStart:
        Start(shared);
        break;
      case kModGetTrackDisplay: {
        const FarPtr out = memory.ReadFar(shared + shared_offset::kDisplayProgramPtr);
        const auto it = programs.find(track);
        const std::vector<uint8_t> program =
            it != programs.end() ? it->second : std::vector<uint8_t>{0xFE, 0xFE};
        memory.Fill(out, 128, 0);
        memory.CopyIn(out, std::span(program.data(), std::min<size_t>(program.size(), 128)));
        break;
      }
      case kModGetTrackNotes: {
        const FarPtr out_a = memory.ReadFar(shared + shared_offset::kNoteListAPtr);
        const FarPtr out_b = memory.ReadFar(shared + shared_offset::kNoteListBPtr);
        memory.Fill(out_a, 16, 0xFF);
        memory.Fill(out_b, 16, 0xFF);
        if (const auto it = notes.find(track); it != notes.end()) {
          const Notes& n = it->second;
          memory.CopyIn(out_a, std::span(n.a.data(), std::min<size_t>(n.a.size(), 16)));
          memory.CopyIn(out_b, std::span(n.b.data(), std::min<size_t>(n.b.size(), 16)));
        }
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
