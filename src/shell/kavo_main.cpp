#include "shell/kavo_main.h"

#include "browse/title_cache.h"
#include "module/call_gate.h"
#include "module/loader.h"
#include "pc98/fade.h"
#include "pc98/graphics_screen.h"
#include "pc98/primitives.h"
#include "pc98/vsync.h"
#include "play/keyboard_display.h"
#include "play/main_screen.h"
#include "play/play_clock.h"
#include "play/status_lines.h"
#include "shell/app_state.h"
#include "shell/config.h"
#include "shell/dos_calls.h"
#include "shell/messages.h"
#include "shell/program.h"
#include "shell/screens.h"
#include "shell/startup_report.h"

#include <algorithm>
#include <string>

namespace kavo {
namespace {

constexpr uint8_t kCriticalErrorVector = 0x24;
constexpr uint16_t kEnvironmentLimit = memory_map::kEnvParagraphs * 16;

// DOS's critical-error interrupt: record what DOS passes and fail the call, without a prompt.
void CriticalErrorHandler(Regs& regs) {
  AppState& app = App();
  app.critErrorCode = static_cast<int16_t>(regs.di & 0xFF);
  app.critErrorInfo = regs.ax;
  app.critErrorDeviceSeg = regs.bp;
  app.critErrorDeviceOff = regs.si;
  regs.set_al(3);
}

}  // namespace

void FindProgramDirectory() {
  Memory& memory = TheMachine().memory();
  const uint16_t envSeg = memory.Read16(MakeFar(memory_map::kPspSeg, 0x2C));
  Shared().envSeg = envSeg;
  std::string path;
  for (uint16_t i = 0; i + 4 < kEnvironmentLimit; ++i) {
    const FarPtr at = MakeFar(envSeg, i);
    if (memory.Read8(at) == 0 && memory.Read8(at + 1) == 0 && memory.Read8(at + 2) == 1 &&
        memory.Read8(at + 3) == 0) {
      path = memory.ReadString(at + 4, static_cast<size_t>(kEnvironmentLimit - i - 4));
      break;
    }
  }
  // Drive and colon, then the directory with a backslash at its start and its end.
  std::string drive = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  std::string rest = path.substr(drive.size());
  const size_t slash = rest.find_last_of('\\');
  std::string dir = slash == std::string::npos ? std::string("\\") : rest.substr(0, slash + 1);
  if (dir.empty() || dir[0] != '\\') dir = "\\" + dir;
  memory.WriteString(AppField(&AppState::programDir), (drive + dir).substr(0, 80));
}

void FindStartEntry() {
  Memory& memory = TheMachine().memory();
  const FarPtr entry = AppField(&AppState::startEntry);
  memory.Write8(entry, 0);
  const std::string prefix = std::string(kCursorEntryVariable) + "=";
  // "NAME=value" strings up to the empty one.
  for (uint16_t i = 0; i < kEnvironmentLimit && memory.Read8(MakeFar(Shared().envSeg, i)) != 0;) {
    const std::string text = memory.ReadString(MakeFar(Shared().envSeg, i), kEnvironmentLimit - i);
    if (text.starts_with(prefix)) memory.WriteString(entry, text.substr(prefix.size(), 12));
    i = static_cast<uint16_t>(i + text.size() + 1);
  }
}

namespace {

void RecordStartDirectory() {
  Memory& memory = TheMachine().memory();
  const FarPtr startDir = AppField(&AppState::startDir);
  const uint8_t drive = DosGetDrive();
  const FarPtr scratch = AppField(&AppState::pathBuf);
  memory.Write8(scratch, 0);
  DosGetCurrentDirectory(0, scratch);
  std::string text =
      std::string(1, static_cast<char>('A' + drive)) + ":\\" + memory.ReadString(scratch, 64);
  memory.WriteString(startDir, text.substr(0, 79));
}

}  // namespace

int StartModule() {
  ModuleShared& shared = Shared();
  shared.workSize3 = 0;
  shared.moduleFlags = 0;
  shared.hostFlags = 0;
  shared.configItemCount = 0;
  shared.meterFirstChannel = 0;
  shared.infoChangeCount = 0;
  shared.labelsChanged = 0;
  return ModStart();
}

void SetInitialState() {
  AppState& app = App();
  ModuleShared& shared = Shared();
  app.screen = kScreenPlay;
  app.entryListState = kBlockNotYet;
  app.titleBlocksState = kBlockNotYet;
  app.cacheNamesState = kBlockNotYet;
  app.browseScreen = kScreenFiler;
  app.trackScroll = 0;
  app.fadeInPending = 1;
  app.titlesStale = 1;
  app.lastCommand = 0;
  app.infoPage = 0;
  app.trackScrollMax = static_cast<uint8_t>(shared.trackCount - shared.lineCount);
  app.currentTitle[0] = 0;
  TimePanelLastShown() = 255;
  SetStatusLineLayout(shared.lineCount);
  std::fill(app.meterData.begin(), app.meterData.begin() + 84, uint8_t{0});
  ClearNoteLists();
}

namespace {

void RunMainLoop() {
  while (App().screen != kScreenQuit) {
    switch (App().screen) {
      case kScreenPlay:
        PlayScreen();
        break;
      case kScreenFiler:
        FilerScreen();
        break;
      case kScreenTitles:
        TitleListScreen();
        break;
      case kScreenInformation:
        ModuleInfoScreen();
        break;
      case kScreenDrive:
        DriveChangeScreen();
        break;
      case kScreenConfig:
        ConfigScreen();
        break;
      case kScreenHelp:
        HelpScreen();
        break;
      default:
        App().screen = kScreenQuit;
        break;
    }
  }
}

void Shutdown() {
  Machine& machine = TheMachine();
  FadeOut();
  GraphicsOff();
  RemovePlayClock();
  RemoveVsyncHandler();
  ClearGraphics(0);
  TextOn();
  ModEnd();
  Memory& memory = machine.memory();
  const FarPtr startDir = AppField(&AppState::startDir);
  const uint8_t letter = memory.Read8(startDir);
  if (letter >= 'A' && letter <= 'Z') DosSelectDrive(static_cast<uint8_t>(letter - 'A'));
  DosChangeDirectory(startDir);
  if (App().entryListState == kBlockHeld) ReleaseEntryList();
  FreeModuleBuffers();
  FreeCoreBlocks();
}

// A start-up failure ends the program with exit status 0, as the run-time's exit does, unless
// a status is given.
int ExitAfterFailure(uint8_t status = 0) {
  Regs regs;
  regs.ax = static_cast<uint16_t>(0x4C00 | status);
  TheMachine().Interrupt(0x21, regs);
  return status;
}

}  // namespace

int KavoMain() {
  Machine& machine = TheMachine();
  DosPrint(std::string(kMsgBanner) + "\r\n\r\n");
  if (AllocateCoreBlocks() != 0) {
    ReportStartupFailure("the program's own blocks do not fit in the far heap");
    return ExitAfterFailure();
  }
  FindProgramDirectory();
  FindStartEntry();
  if (ReadConfiguration() != 0) {
    FreeCoreBlocks();
    return ExitAfterFailure();
  }
  // A module stopped or faulted in its start has filled in nothing (not even its image size):
  // it is said so, and the failure shows in the exit status.
  if (StartModule() != 0) {
    DosPrint(std::string(kMsgModuleStartFailed) + "\r\n");
    FreeCoreBlocks();
    return ExitAfterFailure(1);
  }
  const ModuleShared& shared = Shared();
  if (App().keepTextScreen == 0) TextOff();
  DrawMainScreen();
  const ModuleShared asked = shared;
  if (AllocateModuleBuffers() != 0) {
    ReportStartupFailure("the module's image of " + std::to_string(asked.imageSize) +
                         " bytes and work buffers of " + std::to_string(asked.workSize1) + ", " +
                         std::to_string(asked.workSize2) + " and " +
                         std::to_string(asked.workSize3) + " bytes do not fit in the far heap");
    return ExitAfterFailure();
  }
  SetInitialState();
  RecordStartDirectory();
  machine.SetVector(kCriticalErrorVector, machine.AddNativeHandler(CriticalErrorHandler));
  InstallVsyncHandler();
  InstallPlayClock();
  // What a KAVO stopped during a title cache write in the start directory left there; every
  // other directory is seen to when it is listed.
  RemoveStaleCacheTemporary();
  RunMainLoop();
  Shutdown();
  return 0;
}

}  // namespace kavo
