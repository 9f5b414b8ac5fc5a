#include "shell/dos_calls.h"

#include "shell/program.h"
#include "shell/program_data.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace kavo {
namespace {

uint16_t gLastError = 0;
RegisterProgramReset reset_dos_calls{[] { gLastError = 0; }};

constexpr uint16_t kGeneralFailure = 0x1F;

Regs Call(Regs regs) {
  Machine& machine = TheMachine();
  const CallOutcome outcome = machine.Interrupt(0x21, regs);
  // A DOS vector that leads into failing code fails the call, rather than leaving the request's
  // registers to be read as its results.
  if (!outcome.ok()) {
    if (machine.FirstHandlerFailure(0x21, outcome.status)) {
      char head[48];
      std::snprintf(head, sizeof head, "DOS function %02Xh failed: ", regs.ah());
      machine.Report(head + outcome.report);
    }
    regs.ax = kGeneralFailure;
    regs.set_carry(true);
  }
  gLastError = regs.carry() ? regs.ax : 0;
  return regs;
}

Regs WithPath(uint8_t function, FarPtr path) {
  Regs regs;
  regs.set_ah(function);
  regs.ds = path.seg;
  regs.dx = path.off;
  return regs;
}

}  // namespace

uint16_t DosLastError() { return gLastError; }

int DosOpen(FarPtr path, uint8_t mode) {
  Regs regs = WithPath(0x3D, path);
  regs.set_al(mode);
  regs = Call(regs);
  return regs.carry() ? -1 : regs.ax;
}

int DosCreate(FarPtr path, uint16_t attributes) {
  Regs regs = WithPath(0x3C, path);
  regs.cx = attributes;
  regs = Call(regs);
  return regs.carry() ? -1 : regs.ax;
}

int DosClose(int handle) {
  Regs regs;
  regs.set_ah(0x3E);
  regs.bx = static_cast<uint16_t>(handle);
  return Call(regs).carry() ? -1 : 0;
}

int32_t DosRead(int handle, FarPtr buffer, uint16_t count) {
  Regs regs = WithPath(0x3F, buffer);
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = count;
  regs = Call(regs);
  return regs.carry() ? -1 : regs.ax;
}

int32_t DosWrite(int handle, FarPtr buffer, uint16_t count) {
  Regs regs = WithPath(0x40, buffer);
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = count;
  regs = Call(regs);
  return regs.carry() ? -1 : regs.ax;
}

int64_t DosSeek(int handle, int32_t offset, uint8_t origin) {
  Regs regs;
  regs.set_ah(0x42);
  regs.set_al(origin);
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
  regs.dx = static_cast<uint16_t>(offset);
  regs = Call(regs);
  if (regs.carry()) return -1;
  return (int64_t{regs.dx} << 16) | regs.ax;
}

int DosDelete(FarPtr path) { return Call(WithPath(0x41, path)).carry() ? -1 : 0; }

int DosRename(FarPtr from, FarPtr to) {
  Regs regs = WithPath(0x56, from);
  regs.es = to.seg;
  regs.di = to.off;
  return Call(regs).carry() ? -1 : 0;
}

void DosPrint(std::string_view sjis) {
  Memory& memory = TheMachine().memory();
  const FarPtr scratch = ProgramData(kDosTextArea);
  const size_t length = std::min<size_t>(sjis.size(), kTimePanelText - kDosTextArea - 1);
  memory.CopyIn(scratch, sjis.substr(0, length));
  memory.Write8(scratch + static_cast<uint16_t>(length), '$');
  Call(WithPath(0x09, scratch));
}

uint8_t DosGetDrive() {
  Regs regs;
  regs.set_ah(0x19);
  return Call(regs).al();
}

void DosSelectDrive(uint8_t drive) {
  Regs regs;
  regs.set_ah(0x0E);
  regs.set_dl(drive);
  Call(regs);
}

int DosChangeDirectory(FarPtr path) { return Call(WithPath(0x3B, path)).carry() ? -1 : 0; }

int DosGetCurrentDirectory(uint8_t drive, FarPtr buffer) {
  Regs regs;
  regs.set_ah(0x47);
  regs.set_dl(drive);
  regs.ds = buffer.seg;
  regs.si = buffer.off;
  return Call(regs).carry() ? -1 : 0;
}

int DosGetLongPathName(FarPtr path, FarPtr buffer) {
  Regs regs;
  regs.ax = 0x7160;
  regs.set_cl(0x02);
  regs.ds = path.seg;
  regs.si = path.off;
  regs.es = buffer.seg;
  regs.di = buffer.off;
  return Call(regs).carry() ? -1 : 0;
}

void DosSetTransferArea(FarPtr area) { Call(WithPath(0x1A, area)); }

int DosFindFirst(FarPtr pattern, uint16_t attributes) {
  Regs regs = WithPath(0x4E, pattern);
  regs.cx = attributes;
  return Call(regs).carry() ? -1 : 0;
}

int DosFindNext() {
  Regs regs;
  regs.set_ah(0x4F);
  return Call(regs).carry() ? -1 : 0;
}

}  // namespace kavo
