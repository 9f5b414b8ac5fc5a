// The module's configuration items (the f2 screen), in the screen's order: one line each with
// the name it is kept under between runs, the module option letter that sets it at start
// (KAVO.CFG's module section, /V100), the values it takes, the screen's text and what it
// changes. The module service, the kept settings and --help all read this table.
#pragma once

#include "driver/backend.h"
#include "driver/play_list.h"

#include <array>
#include <optional>
#include <string_view>

namespace kavo {

// What an item changes.
enum class ConfigTarget {
  kSetting,    // a field of PlayerSettings
  kSoundfont,  // the index in the driver's soundfont list
  kPlayMode,   // the play list's mode
};

// How the configuration screen shows an item's value.
enum class ConfigText {
  kPercent,   // "100 %"
  kLevel,     // "OFF" for 0, else the number
  kFade,      // play once, after n loops, never
  kSigned,    // "+3"
  kFileName,  // the soundfont's file name
  kModeName,  // the play mode's name
  kMinutes,   // seconds as "2:30"
};

struct ConfigItemSpec {
  std::string_view name;  // in the state file
  char option;            // ModSetOption's letter
  ConfigTarget target;
  int PlayerSettings::*field;  // kSetting: the field the item is
  int min;                     // the values the option takes (kSoundfont: up to the list's end)
  int max;
  int step;                // one arrow press (the fade steps through its own order)
  std::string_view label;  // the screen's text before the value
  ConfigText text;
};

inline constexpr std::array<ConfigItemSpec, 8> kConfigItemTable = {{
    {"volume", 'V', ConfigTarget::kSetting, &PlayerSettings::volume_percent, 0, 200, 10,
     "Master volume     : ", ConfigText::kPercent},
    {"reverb", 'R', ConfigTarget::kSetting, &PlayerSettings::reverb, 0, 10, 1,
     "Reverb            : ", ConfigText::kLevel},
    {"chorus", 'C', ConfigTarget::kSetting, &PlayerSettings::chorus, 0, 10, 1,
     "Chorus            : ", ConfigText::kLevel},
    {"fade", 'F', ConfigTarget::kSetting, &PlayerSettings::loops_before_fade,
     PlayerSettings::kPlayOnce, PlayerSettings::kMaxLoopsBeforeFade, 1,
     "Fade out          : ", ConfigText::kFade},
    {"transpose", 'T', ConfigTarget::kSetting, &PlayerSettings::transpose, -12, 12, 1,
     "Transpose         : ", ConfigText::kSigned},
    {"soundfont", 'S', ConfigTarget::kSoundfont, nullptr, 0, 0, 1,
     "Soundfont         : ", ConfigText::kFileName},
    {"mode", 'P', ConfigTarget::kPlayMode, nullptr, 0, kPlayModeCount - 1, 1,
     "Play mode         : ", ConfigText::kModeName},
    {"length", 'D', ConfigTarget::kSetting, &PlayerSettings::song_seconds, 10, 900, 10,
     "Console length    : ", ConfigText::kMinutes},
}};

// The item an option letter sets, or none.
constexpr const ConfigItemSpec* ConfigItemByOption(char option) {
  for (const ConfigItemSpec& item : kConfigItemTable) {
    if (item.option == option) return &item;
  }
  return nullptr;
}
constexpr const ConfigItemSpec* ConfigItemByName(std::string_view name) {
  for (const ConfigItemSpec& item : kConfigItemTable) {
    if (item.name == name) return &item;
  }
  return nullptr;
}
// The item's number on the configuration screen (ModGetConfigItem's argument).
constexpr uint8_t ConfigItemIndex(const ConfigItemSpec& item) {
  return static_cast<uint8_t>(&item - kConfigItemTable.data());
}

}  // namespace kavo
