// The contract between the host and a driver module, as numbers only: the module file's layout,
// the function codes, the byte offsets of the record the host shares with the module, and its
// flag bits. No dependency beyond the standard library, so that the host, the resident driver,
// the tests and their stand-ins all speak it from the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavo {

// The module file: "KAVO", a version digit, then code. After loading, file offset N is segment
// offset N of the module's segment; the host enters the module at segment:0006.
constexpr std::string_view kModuleMagic = "KAVO";
constexpr uint16_t kModuleVersionOffset = 4;
constexpr uint16_t kModuleEntryOffset = 6;
constexpr uint16_t kModuleImageBytes = 32768;  // the image buffer; files must be smaller

// Function codes, in AL on every entry (AH holds the argument).
enum ModFunction : uint8_t {
  kModProbe = 0x00,
  kModStart = 0x01,
  kModEnd = 0x02,
  kModGetInfoLine = 0x03,
  kModGetExtraFile = 0x04,
  kModGetTitle = 0x05,
  kModLoadAndPlay = 0x06,
  kModRestart = 0x07,
  kModKeyF7 = 0x08,
  kModKeyF8 = 0x09,
  kModKeyF9 = 0x0A,
  kModChannelSwitch = 0x0B,
  kModGetConfigItem = 0x0C,
  kModChangeConfigItem = 0x0D,
  kModSetOption = 0x0E,
  kModSwitchMode = 0x0F,
  kModGetTrackDisplay = 0x80,
  kModFrame = 0x81,  // interrupt time, outside the register block
  kModGetTrackNotes = 0x82,
  kModGetTempoLoop = 0x83,
  kModTick = 0x84,  // interrupt time, outside the register block
};

struct ModFunctionInfo {
  ModFunction code;
  std::string_view name;
};
inline constexpr std::array<ModFunctionInfo, 21> kModFunctions = {{
    {kModProbe, "ModProbe"},
    {kModStart, "ModStart"},
    {kModEnd, "ModEnd"},
    {kModGetInfoLine, "ModGetInfoLine"},
    {kModGetExtraFile, "ModGetExtraFile"},
    {kModGetTitle, "ModGetTitle"},
    {kModLoadAndPlay, "ModLoadAndPlay"},
    {kModRestart, "ModRestart"},
    {kModKeyF7, "ModKeyF7"},
    {kModKeyF8, "ModKeyF8"},
    {kModKeyF9, "ModKeyF9"},
    {kModChannelSwitch, "ModChannelSwitch"},
    {kModGetConfigItem, "ModGetConfigItem"},
    {kModChangeConfigItem, "ModChangeConfigItem"},
    {kModSetOption, "ModSetOption"},
    {kModSwitchMode, "ModSwitchMode"},
    {kModGetTrackDisplay, "ModGetTrackDisplay"},
    {kModFrame, "ModFrame"},
    {kModGetTrackNotes, "ModGetTrackNotes"},
    {kModGetTempoLoop, "ModGetTempoLoop"},
    {kModTick, "ModTick"},
}};

// The wrapper's name for a code; empty for a code the contract does not have.
constexpr std::string_view ModFunctionName(uint8_t code) {
  for (const ModFunctionInfo& f : kModFunctions) {
    if (f.code == code) return f.name;
  }
  return {};
}

// ModChannelSwitch: DL = channel, DH = one of these modes.
constexpr uint8_t kChannelOn = 0;
constexpr uint8_t kChannelOff = 1;
constexpr uint8_t kChannelToggle = 2;
// ModChangeConfigItem: DX = one of these.
constexpr uint8_t kConfigSet = 0;
constexpr uint8_t kConfigNext = 1;
constexpr uint8_t kConfigPrevious = 2;

// ModProbe: buffer 1 holds the host's identification, host version 0.15a.
inline constexpr std::array<uint8_t, 4> kHostIdentificationBytes = {'V', 'a', 0x15, 0x00};

// Byte offsets in ModuleShared, the record passed in ES:BX: byte-packed, little-endian, far
// pointers offset word then segment word.
namespace shared_offset {
constexpr uint16_t kModuleFlags = 0x00;
constexpr uint16_t kTitleTabWidth = 0x01;
constexpr uint16_t kMeterChannelCount = 0x02;
constexpr uint16_t kTrackCount = 0x03;
constexpr uint16_t kLineCount = 0x04;
constexpr uint16_t kWorkSize1 = 0x05;
constexpr uint16_t kWorkSize2 = 0x07;
constexpr uint16_t kImageSize = 0x09;
constexpr uint16_t kExtListOffset = 0x0B;
constexpr uint16_t kExtraLabelsOffset = 0x0D;
constexpr uint16_t kHomeKeyTextOffset = 0x0F;
constexpr uint16_t kScreenText1Offset = 0x11;
constexpr uint16_t kScreenText2Offset = 0x13;
constexpr uint16_t kModuleIdOffset = 0x15;
constexpr uint16_t kChannelLabelOffset = 0x17;
constexpr uint16_t kInfoTextOffset = 0x19;
constexpr uint16_t kEnvSeg = 0x1B;
constexpr uint16_t kInfoMode = 0x1D;
constexpr uint16_t kPlayingNamePtr = 0x1E;
constexpr uint16_t kWork1 = 0x22;
constexpr uint16_t kWork2 = 0x26;
constexpr uint16_t kDisplayProgramPtr = 0x2A;
constexpr uint16_t kMeterDataPtr = 0x2E;
constexpr uint16_t kNoteListAPtr = 0x32;
constexpr uint16_t kNoteListBPtr = 0x36;
constexpr uint16_t kWorkSize3 = 0x3A;
constexpr uint16_t kWork3 = 0x3C;
constexpr uint16_t kHostFlags = 0x40;
constexpr uint16_t kConfigItemCount = 0x41;
constexpr uint16_t kMeterFirstChannel = 0x42;
// Bumped by the module when an information line of the music playing has a new text (a lyric
// line, say): the play screen then draws its information lines again. Host clears.
constexpr uint16_t kInfoChangeCount = 0x43;
// Set by the module when it rewrote bitmaps of its channel label table (a song whose channels
// are labelled otherwise): the program then draws the labels under the meters again, and
// clears it. Host clears at start.
constexpr uint16_t kLabelsChanged = 0x44;
constexpr uint16_t kSize = 0x45;
}  // namespace shared_offset

// ModuleShared.moduleFlags, set by the module in ModStart.
constexpr uint8_t kModuleGivesTitles = 0x01;   // titles through ModGetTitle
constexpr uint8_t kModuleLivePlayData = 0x02;  // display programs, notes and meters while playing
constexpr uint8_t kModuleConfigItems = 0x08;   // a configuration screen through 0x0C and 0x0D
constexpr uint8_t kModuleHomeFunction = 0x10;  // HOME/CLR calls ModSwitchMode
constexpr uint8_t kModuleFlagsKnown =
    kModuleGivesTitles | kModuleLivePlayData | kModuleConfigItems | kModuleHomeFunction;
// ModuleShared.infoMode: ModGetInfoLine gives one text for the whole area, or labelled lines.
constexpr uint8_t kInfoModeText = 0;
constexpr uint8_t kInfoModeLabelled = 1;
// A labelled information line in buffer 1: this byte, the label's length, the label, then the
// text up to a NUL.
constexpr uint8_t kLabelledLine = 0x01;
// Titles (ModGetTitle) and texts in buffer 1: at most this many bytes before the NUL.
constexpr size_t kMaxTitleChars = 255;

// The display program of a status line (ModGetTrackDisplay), 128 bytes at displayProgramPtr:
// elements one after another up to the end mark FEh FEh.
constexpr size_t kDisplayProgramBytes = 128;
constexpr uint16_t kDisplayProgramEnd = 0xFEFE;
constexpr uint8_t kDisplayProgramPad = 0x81;  // blanks up to the line's full width
// Numbers: the code | width (0-31), then a 16-bit little-endian value.
constexpr uint8_t kDisplaySigned = 0x00;  // a sign column and width digits
constexpr uint8_t kDisplayDecimal = 0x20;
constexpr uint8_t kDisplayProgram = 0x40;  // '@' and width digits, zero-padded
constexpr uint8_t kDisplayHex = 0xA0;
// Text: 60h | length (0-31), then the bytes.
constexpr uint8_t kDisplayText = 0x60;
// A note: this code, then a note byte, (the octave shown - 1) << 4 | pitch class; kNoNote
// for blanks.
constexpr uint8_t kDisplayNote = 0x80;
constexpr uint8_t kNoNote = 0xFF;

// The note lists (noteListAPtr, noteListBPtr): 16 note bytes each, FFh ends a shorter list.
constexpr size_t kNoteListBytes = 16;
constexpr uint8_t kEndOfNoteList = 0xFF;

// The meter records (meterDataPtr), one per meter channel: bar, level, knob.
constexpr int kMeterRecordBytes = 3;
constexpr uint8_t kNoBar = 0xFF;          // bar: none standing
constexpr uint8_t kKnobHighlight = 0x80;  // knob: the channel is muted
// The channel label table (channelLabelOffset): a bitmap of 16 x 14 pixels per channel, two
// bytes a row (left byte first), top row first.
constexpr size_t kChannelLabelBytes = 28;
// ModuleShared.hostFlags, set by the host.
constexpr uint8_t kHostWork2Resident = 0x01;  // buffer 2 came from the resident memory service

}  // namespace kavo
