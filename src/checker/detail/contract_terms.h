// The module contract as the checker names it: function codes, their names and the flag bits
// of ModuleShared.moduleFlags. Record offsets come from ModuleShared itself.
#pragma once

#include <cstdint>
#include <string_view>

namespace kavo::checker {

enum class Function : uint8_t {
  kProbe = 0x00,
  kStart = 0x01,
  kEnd = 0x02,
  kGetInfoLine = 0x03,
  kGetExtraFile = 0x04,
  kGetTitle = 0x05,
  kLoadAndPlay = 0x06,
  kRestart = 0x07,
  kKeyF7 = 0x08,
  kKeyF8 = 0x09,
  kKeyF9 = 0x0A,
  kChannelSwitch = 0x0B,
  kGetConfigItem = 0x0C,
  kChangeConfigItem = 0x0D,
  kSetOption = 0x0E,
  kSwitchMode = 0x0F,
  kGetTrackDisplay = 0x80,
  kFrame = 0x81,
  kGetTrackNotes = 0x82,
  kGetTempoLoop = 0x83,
  kTick = 0x84,
};

constexpr std::string_view FunctionName(Function f) {
  switch (f) {
    case Function::kProbe: return "ModProbe";
    case Function::kStart: return "ModStart";
    case Function::kEnd: return "ModEnd";
    case Function::kGetInfoLine: return "ModGetInfoLine";
    case Function::kGetExtraFile: return "ModGetExtraFile";
    case Function::kGetTitle: return "ModGetTitle";
    case Function::kLoadAndPlay: return "ModLoadAndPlay";
    case Function::kRestart: return "ModRestart";
    case Function::kKeyF7: return "ModKeyF7";
    case Function::kKeyF8: return "ModKeyF8";
    case Function::kKeyF9: return "ModKeyF9";
    case Function::kChannelSwitch: return "ModChannelSwitch";
    case Function::kGetConfigItem: return "ModGetConfigItem";
    case Function::kChangeConfigItem: return "ModChangeConfigItem";
    case Function::kSetOption: return "ModSetOption";
    case Function::kSwitchMode: return "ModSwitchMode";
    case Function::kGetTrackDisplay: return "ModGetTrackDisplay";
    case Function::kFrame: return "ModFrame";
    case Function::kGetTrackNotes: return "ModGetTrackNotes";
    case Function::kGetTempoLoop: return "ModGetTempoLoop";
    case Function::kTick: return "ModTick";
  }
  return "?";
}

// ModuleShared.moduleFlags.
constexpr uint8_t kFlagTitles = 0x01;
constexpr uint8_t kFlagLiveData = 0x02;
constexpr uint8_t kFlagConfigItems = 0x08;
constexpr uint8_t kFlagHomeFunction = 0x10;
constexpr uint8_t kKnownFlags = kFlagTitles | kFlagLiveData | kFlagConfigItems | kFlagHomeFunction;

}  // namespace kavo::checker
