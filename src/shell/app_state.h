// The program's two state records: AppState, its own, and ModuleShared, the record it shares
// with the loaded driver module. Both live in far-heap blocks of machine memory, so that module
// code can reach the buffers the host hands it by far pointer.
#pragma once

#include "machine/memory.h"
#include "module/contract.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>

namespace kavo {

// Layout internal; fields in declaration order, each at its natural alignment so that the record
// can be reached with Memory::Ref from a far-heap block (segment:0004). A text field of n bytes
// holds n - 1 characters and a NUL.
struct AppState {
  int16_t critErrorCode;        // last critical error; -1 set by a caller that wants to watch
  uint16_t critErrorInfo;       // AX at that error (AH class bits, AL drive)
  uint16_t critErrorDeviceSeg;  // BP at that error
  uint16_t critErrorDeviceOff;  // SI at that error
  uint16_t optionFlags;         // bit 0 D, 1 C, 2 G, 3 title from the cache, 4 M
  uint16_t brightness;          // option T, 5 to 100 per cent
  uint8_t moduleVersion;        // version digit of the module file minus '0'
  uint8_t infoPage;
  uint8_t infoChangeSeen;  // ModuleShared.infoChangeCount as the information lines last drew
  // One byte in two roles in the original record; two fields here. keepTextScreen is read
  // during start-up, fadeInPending from its end on.
  uint8_t keepTextScreen;
  uint8_t fadeInPending;
  uint8_t entryListState;  // kBlock... below
  uint8_t titleBlocksState;
  uint8_t cacheNamesState;
  uint8_t titlesStale;
  uint8_t titleCacheOpen;
  uint8_t screen;  // kScreen... of shell/screens.h
  uint8_t browseScreen;
  uint8_t titleBlockCount;
  uint8_t trackScroll;
  uint8_t lastCommand;
  uint8_t keyUpperRows;
  uint8_t keyLowerRows;
  uint8_t keyEdgeRows;
  uint8_t trackScrollMax;
  uint8_t cacheTitleWidth;
  uint16_t filerTop;
  uint16_t entryCount;
  uint16_t titleTop;
  uint16_t cursor;
  uint16_t cachePos;
  uint16_t cacheCount;
  uint32_t cacheTitlesOffset;
  std::array<FarPtr, 12> noteNames;
  FarPtr shared;
  FarPtr moduleImage;
  FarPtr cacheNames;
  FarPtr entryList;
  std::array<FarPtr, 2> titleBlocks;
  std::array<uint16_t, 16> linePos;
  std::array<uint8_t, kDisplayProgramBytes> displayProgram;
  std::array<uint8_t, 81> currentDir;
  std::array<uint8_t, 81> startDir;
  std::array<uint8_t, 13> startEntry;  // the entry the first scan puts the cursor on, or empty
  std::array<uint8_t, 81> programDir;
  std::array<uint8_t, 81> lastPlayingName;
  std::array<uint8_t, 81> playingNameCopy;
  std::array<uint8_t, 192> meterData;
  std::array<uint8_t, 128> pathBuf;
  std::array<uint8_t, 128> modulePath;
  std::array<uint8_t, 256> lineBuf;
  std::array<uint8_t, 256> currentTitle;
  std::array<uint8_t, kNoteListBytes> noteListA;
  std::array<uint8_t, kNoteListBytes> noteListB;
  std::array<std::array<uint8_t, 16>, 16> lineNotesA;
  std::array<std::array<uint8_t, 16>, 16> lineNotesB;
};
static_assert(std::is_standard_layout_v<AppState> && std::is_trivially_copyable_v<AppState>);

// AppState's state bytes of the blocks obtained on first use (entry list, title blocks, cache
// names); a failed request is never retried.
constexpr uint8_t kBlockNotYet = 0;
constexpr uint8_t kBlockHeld = 1;
constexpr uint8_t kBlockFailed = 0xFF;

// A 16-bit little-endian field at any byte offset of a packed record. Reads and writes go through
// the bytes, so a reference to it is never misaligned.
struct Word16 {
  uint8_t lo, hi;

  constexpr operator uint16_t() const { return static_cast<uint16_t>(lo | hi << 8); }
  constexpr Word16& operator=(uint16_t value) {
    lo = static_cast<uint8_t>(value);
    hi = static_cast<uint8_t>(value >> 8);
    return *this;
  }
  friend std::ostream& operator<<(std::ostream& out, Word16 w) { return out << uint16_t{w}; }
};
static_assert(sizeof(Word16) == 2 && alignof(Word16) == 1);

// The record passed to the module in ES:BX on every entry. Its byte offsets are an interface
// with module code: byte-packed, little-endian, far pointers offset word then segment word. The
// far pointers sit at even offsets, so with the record at segment:0004 they are aligned.
#pragma pack(push, 1)
struct ModuleShared {
  uint8_t moduleFlags;  // kModule... bits of module/contract.h
  uint8_t titleTabWidth;
  uint8_t meterChannelCount;
  uint8_t trackCount;
  uint8_t lineCount;
  Word16 workSize1;
  Word16 workSize2;
  Word16 imageSize;
  Word16 extListOffset;
  Word16 extraLabelsOffset;
  Word16 homeKeyTextOffset;
  Word16 screenText1Offset;
  Word16 screenText2Offset;
  Word16 moduleIdOffset;
  Word16 channelLabelOffset;
  Word16 infoTextOffset;
  Word16 envSeg;
  uint8_t infoMode;
  FarPtr playingNamePtr;
  FarPtr work1;
  FarPtr work2;
  FarPtr displayProgramPtr;
  FarPtr meterDataPtr;
  FarPtr noteListAPtr;
  FarPtr noteListBPtr;
  Word16 workSize3;
  FarPtr work3;
  uint8_t hostFlags;  // kHostWork2Resident
  uint8_t configItemCount;
  uint8_t meterFirstChannel;
  uint8_t infoChangeCount;
  uint8_t labelsChanged;
};
#pragma pack(pop)
static_assert(sizeof(ModuleShared) == shared_offset::kSize);
static_assert(offsetof(ModuleShared, moduleFlags) == shared_offset::kModuleFlags);
static_assert(offsetof(ModuleShared, titleTabWidth) == shared_offset::kTitleTabWidth);
static_assert(offsetof(ModuleShared, meterChannelCount) == shared_offset::kMeterChannelCount);
static_assert(offsetof(ModuleShared, trackCount) == shared_offset::kTrackCount);
static_assert(offsetof(ModuleShared, lineCount) == shared_offset::kLineCount);
static_assert(offsetof(ModuleShared, workSize1) == shared_offset::kWorkSize1);
static_assert(offsetof(ModuleShared, workSize2) == shared_offset::kWorkSize2);
static_assert(offsetof(ModuleShared, imageSize) == shared_offset::kImageSize);
static_assert(offsetof(ModuleShared, extListOffset) == shared_offset::kExtListOffset);
static_assert(offsetof(ModuleShared, extraLabelsOffset) == shared_offset::kExtraLabelsOffset);
static_assert(offsetof(ModuleShared, homeKeyTextOffset) == shared_offset::kHomeKeyTextOffset);
static_assert(offsetof(ModuleShared, screenText1Offset) == shared_offset::kScreenText1Offset);
static_assert(offsetof(ModuleShared, screenText2Offset) == shared_offset::kScreenText2Offset);
static_assert(offsetof(ModuleShared, moduleIdOffset) == shared_offset::kModuleIdOffset);
static_assert(offsetof(ModuleShared, channelLabelOffset) == shared_offset::kChannelLabelOffset);
static_assert(offsetof(ModuleShared, infoTextOffset) == shared_offset::kInfoTextOffset);
static_assert(offsetof(ModuleShared, envSeg) == shared_offset::kEnvSeg);
static_assert(offsetof(ModuleShared, infoMode) == shared_offset::kInfoMode);
static_assert(offsetof(ModuleShared, playingNamePtr) == shared_offset::kPlayingNamePtr);
static_assert(offsetof(ModuleShared, work1) == shared_offset::kWork1);
static_assert(offsetof(ModuleShared, work2) == shared_offset::kWork2);
static_assert(offsetof(ModuleShared, displayProgramPtr) == shared_offset::kDisplayProgramPtr);
static_assert(offsetof(ModuleShared, meterDataPtr) == shared_offset::kMeterDataPtr);
static_assert(offsetof(ModuleShared, noteListAPtr) == shared_offset::kNoteListAPtr);
static_assert(offsetof(ModuleShared, noteListBPtr) == shared_offset::kNoteListBPtr);
static_assert(offsetof(ModuleShared, workSize3) == shared_offset::kWorkSize3);
static_assert(offsetof(ModuleShared, work3) == shared_offset::kWork3);
static_assert(offsetof(ModuleShared, hostFlags) == shared_offset::kHostFlags);
static_assert(offsetof(ModuleShared, configItemCount) == shared_offset::kConfigItemCount);
static_assert(offsetof(ModuleShared, meterFirstChannel) == shared_offset::kMeterFirstChannel);
static_assert(offsetof(ModuleShared, infoChangeCount) == shared_offset::kInfoChangeCount);
static_assert(offsetof(ModuleShared, labelsChanged) == shared_offset::kLabelsChanged);

// The one global far pointer of each record, set by AllocateCoreBlocks and cleared by
// FreeCoreBlocks (and by attaching a new machine).
FarPtr AppStatePtr();
FarPtr SharedPtr();
AppState& App();
ModuleShared& Shared();

// Far address of a field of AppState, for DOS calls and the module.
template <class T>
FarPtr AppField(T AppState::*field) {
  const AppState& app = App();
  const auto offset =
      reinterpret_cast<const uint8_t*>(&(app.*field)) - reinterpret_cast<const uint8_t*>(&app);
  return AppStatePtr() + static_cast<uint16_t>(offset);
}

// Obtains AppState, ModuleShared and the module image buffer from the far heap, in that order,
// and fixes the module entry. 0, or -1 after the console message (blocks already obtained are
// freed).
int AllocateCoreBlocks();
// Frees the image buffer, ModuleShared and AppState, in that order.
void FreeCoreBlocks();

}  // namespace kavo
