#include "module/loader.h"

#include "module/call_gate.h"
#include "shell/app_state.h"
#include "shell/dos_calls.h"
#include "shell/messages.h"
#include "shell/program.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kavo {
namespace {

constexpr uint16_t kModulePathMax = 127;
constexpr uint16_t kWorkSize1Floor = 1024;
constexpr uint32_t kWorkSlack = 256;  // every heap work buffer is obtained 256 bytes larger
constexpr uint8_t kResidentSignatureVector = 0x7A;
constexpr uint8_t kResidentServiceVector = 0x78;
constexpr std::string_view kResidentSignature = "gmpv3sp";

// The blocks this subsystem obtained, as the host recorded them: ModuleShared is writable by the
// module, so what is freed does not depend on what the module left there.
struct ModuleBuffers {
  FarPtr work1;
  FarPtr work2;
  FarPtr work3;
  bool work2Resident = false;
};
ModuleBuffers gBuffers;
std::string gLoadProblem;
RegisterProgramReset reset_buffers{[] {
  gBuffers = ModuleBuffers{};
  gLoadProblem.clear();
}};

int FailLoad(std::string problem) {
  gLoadProblem = std::move(problem);
  return -1;
}

FarPtr ImageBuffer() { return MakeFar(ModuleEntry().seg, 4); }

FarPtr HeapBlock(uint32_t bytes) { return TheMachine().heap().Allocate(bytes); }

void FreeBuffers() {
  FarHeap& heap = TheMachine().heap();
  if (!gBuffers.work1.IsNull()) heap.Free(gBuffers.work1);
  if (!gBuffers.work2.IsNull() && !gBuffers.work2Resident) heap.Free(gBuffers.work2);
  if (!gBuffers.work3.IsNull()) heap.Free(gBuffers.work3);
  gBuffers = ModuleBuffers{};
}

int FailBuffers() {
  DosPrint(std::string(kMsgNoMemory) + "\r\n");
  FreeBuffers();
  FreeCoreBlocks();
  return -1;
}

}  // namespace

int ReadFileInto(FarPtr path, FarPtr buffer, uint8_t limitKilobytes) {
  const int handle = DosOpen(path, kDosRead);
  if (handle < 0) return kReadCannotOpen;
  int result = kReadOk;
  const int64_t length = DosSeek(handle, 0, 2);
  if (length < 0 || DosSeek(handle, 0, 0) != 0) {
    result = kReadIncomplete;
  } else if (limitKilobytes != kReadNoLimit && length >= int64_t{limitKilobytes} * 1024) {
    result = kReadTooLarge;
  } else if (length >= 0x10000 ||
             DosRead(handle, buffer, static_cast<uint16_t>(length)) != length) {
    result = kReadIncomplete;
  }
  DosClose(handle);
  return result;
}

int LoadModule(FarPtr entry) {
  Memory& memory = TheMachine().memory();
  return LoadModule(memory.ReadString(entry, kModulePathMax));
}

int LoadModule(std::string_view entry) {
  Memory& memory = TheMachine().memory();
  const FarPtr modulePath = AppField(&AppState::modulePath);
  std::string path = memory.ReadString(AppField(&AppState::programDir), 80);
  path += entry;
  memory.WriteString(modulePath, std::string_view(path).substr(0, kModulePathMax));

  // A file shorter than its header must not pass on the bytes a previous module left behind.
  const FarPtr image = ImageBuffer();
  memory.Fill(image, kModuleImageBytes, 0);
  gLoadProblem.clear();
  switch (ReadFileInto(modulePath, image, 32)) {
    case kReadOk:
      break;
    case kReadCannotOpen:
      return FailLoad(DosErrorText(DosLastError()));
    case kReadTooLarge:
      return FailLoad("the file is 32768 bytes or longer");
    default:
      return FailLoad("the file could not be read whole");
  }
  for (size_t i = 0; i < kModuleMagic.size(); ++i) {
    if (memory.Read8(image + static_cast<uint16_t>(i)) != kModuleMagic[i]) {
      return FailLoad("not a module file (it does not begin with \"KAVO\")");
    }
  }
  const uint8_t version = static_cast<uint8_t>(memory.Read8(image + kModuleVersionOffset) - '0');
  App().moduleVersion = version;
  if (version != 1 && version != 2) {
    char text[64];
    std::snprintf(text, sizeof text, "its version byte is 0x%02X, not '1' or '2'",
                  static_cast<uint8_t>(version + '0'));
    return FailLoad(text);
  }
  // File byte N to segment offset N: the whole buffer moves down over the magic. The heap's
  // header at segment:0000 stays untouched.
  for (uint16_t i = 0; i < kModuleImageBytes - 4; ++i) {
    memory.Write8(image + i, memory.Read8(image + static_cast<uint16_t>(i + 4)));
  }
  return 0;
}

const std::string& ModuleLoadProblem() { return gLoadProblem; }

std::string DosErrorText(uint16_t code) {
  switch (code) {
    case dos_error::kFileNotFound:
      return "no such file";
    case dos_error::kPathNotFound:
      return "no such directory";
    case dos_error::kAccessDenied:
      return "access denied";
    case dos_error::kTooManyOpenFiles:
      return "too many open files";
    case dos_error::kDriveNotReady:
      return "the drive is not ready";
    default:
      return "DOS error " + std::to_string(code);
  }
}

int AllocateModuleBuffers() {
  Machine& machine = TheMachine();
  ModuleShared& shared = Shared();
  const uint16_t imageSize = shared.imageSize;
  if (imageSize == 0 || imageSize > kModuleImageBytes ||
      !machine.heap().Resize(ImageBuffer(), imageSize)) {
    return FailBuffers();
  }

  if (shared.workSize1 < kWorkSize1Floor) shared.workSize1 = kWorkSize1Floor;
  gBuffers.work1 = HeapBlock(shared.workSize1 + kWorkSlack);
  if (gBuffers.work1.IsNull()) return FailBuffers();
  shared.work1 = gBuffers.work1;

  if (shared.workSize2 > 0) {
    FarPtr work2 = ResidentAlloc(shared.workSize2);
    gBuffers.work2Resident = !work2.IsNull();
    if (work2.IsNull()) work2 = HeapBlock(shared.workSize2 + kWorkSlack);
    if (work2.IsNull()) return FailBuffers();
    gBuffers.work2 = work2;
    shared.work2 = work2;
  }

  if (shared.workSize3 > 0) {
    gBuffers.work3 = HeapBlock(shared.workSize3 + kWorkSlack);
    if (gBuffers.work3.IsNull()) return FailBuffers();
    shared.work3 = gBuffers.work3;
  }

  shared.displayProgramPtr = AppField(&AppState::displayProgram);
  shared.meterDataPtr = AppField(&AppState::meterData);
  shared.noteListAPtr = AppField(&AppState::noteListA);
  shared.noteListBPtr = AppField(&AppState::noteListB);
  return 0;
}

FarPtr ResidentAlloc(uint16_t size) {
  Machine& machine = TheMachine();
  const FarPtr signature = machine.GetVector(kResidentSignatureVector);
  for (size_t i = 0; i < kResidentSignature.size(); ++i) {
    const uint8_t expected = static_cast<uint8_t>(kResidentSignature[i]);
    if (machine.memory().Read8(signature + static_cast<uint16_t>(i)) != expected) return {};
  }
  // The other words of the block are not set for these calls.
  ModuleRegs& regs = TheModuleRegs();
  regs.ax = 0x0200;
  if (CallInterrupt(kResidentServiceVector, regs) != 0) return {};
  if (uint32_t{regs.ds} * 16 < size) return {};
  regs.ax = 0x0100;
  if (CallInterrupt(kResidentServiceVector, regs) != 0) return {};
  const FarPtr block = MakeFar(regs.ds, regs.dx);
  if (block.IsNull()) return {};
  Shared().hostFlags |= kHostWork2Resident;
  return block;
}

void FreeModuleBuffers() { FreeBuffers(); }

}  // namespace kavo
