#include "module/call_gate.h"

#include "module/detail/host_data.h"
#include "shell/app_state.h"
#include "shell/program.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <string>

namespace kavo {
namespace {

constexpr uint16_t kFailedAx = 0xFFFF;
constexpr uint16_t kFailedFlags = 0x0003;  // carry, and the always-set bit 1

// モジュールが応答しません。 (the module does not respond)
constexpr std::string_view kNoResponseText =
    "\x83\x82\x83\x57\x83\x85\x81\x5B\x83\x8B\x82\xAA\x89\x9E\x93\x9A\x82\xB5\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x42";

struct GateState {
  ModuleRegs regs{};
  FarPtr entry;
  FarPtr shared;
  std::bitset<256> reported;  // function codes whose failure has been reported
  std::bitset<256> stopped;   // per-frame entries not entered again after a failure
};
GateState gGate;
RegisterProgramReset reset_gate{[] { gGate = GateState{}; }};

// One report per function code for the run: the interrupt-time entries recur 176 times a second
// and a broken module would otherwise flood the user.
void ReportFailure(uint8_t code, const std::string& what, const CallOutcome& outcome) {
  if (gGate.reported.test(code)) return;
  gGate.reported.set(code);
  const std::string_view name = ModFunctionName(code);
  char head[96];
  std::snprintf(head, sizeof head, "%s %02Xh (%s) failed: ", what.c_str(), code,
                name.empty() ? "an unknown function" : std::string(name).c_str());
  TheMachine().Report(head + outcome.report);
}

Regs EntryRegs(uint8_t code) {
  Regs r;
  r.set_al(code);
  r.es = gGate.shared.seg;
  r.bx = gGate.shared.off;
  return r;
}

// Words 0 to 8 of the block; the flags are the machine's own.
Regs LoadBlock(const ModuleRegs& block) {
  Regs r;
  r.ax = block.ax;
  r.bx = block.bx;
  r.cx = block.cx;
  r.dx = block.dx;
  r.bp = block.bp;
  r.si = block.si;
  r.di = block.di;
  r.ds = block.ds;
  r.es = block.es;
  return r;
}

void StoreBack(const Regs& r, ModuleRegs& block) {
  block = ModuleRegs{r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags};
}

void StoreFailure(Regs r, ModuleRegs& block) {
  r.ax = kFailedAx;
  r.flags = kFailedFlags;
  StoreBack(r, block);
}

CallOutcome NoEntry() {
  CallOutcome outcome;
  outcome.status = CallStatus::kFault;
  outcome.report = "no module entry has been set";
  return outcome;
}

// The entries from 80h on are called every frame or tick, some at interrupt time, and must be
// short: one that hangs is stopped after a tenth of the ordinary budget, and one that has failed
// is not entered again for this module (it has been reported once). Otherwise the next call
// would be due as soon as the last one was stopped, and the program would never run again.
constexpr uint8_t kFirstFrameEntry = 0x80;
constexpr uint64_t kFrameEntryBudgetDivisor = 10;

CallOutcome Enter(uint8_t code, Regs& r) {
  if (gGate.entry.IsNull()) return NoEntry();
  if (code < kFirstFrameEntry) return TheMachine().FarCall(gGate.entry, r);
  if (gGate.stopped.test(code)) {
    CallOutcome outcome;
    outcome.status = CallStatus::kFault;
    outcome.report = "not entered again after its failure";
    return outcome;
  }
  Cpu& cpu = TheMachine().cpu();
  const uint64_t budget = cpu.budget();
  cpu.set_budget(std::max<uint64_t>(1, budget / kFrameEntryBudgetDivisor));
  const CallOutcome outcome = TheMachine().FarCall(gGate.entry, r);
  cpu.set_budget(budget);
  if (!outcome.ok()) gGate.stopped.set(code);
  return outcome;
}

// Far call of the entry for the interrupt-time entries: a local register set, so nothing of the
// calling handler changes.
Regs EnterDirect(uint8_t code, bool& ok) {
  Regs r = EntryRegs(code);
  const CallOutcome outcome = Enter(code, r);
  ok = outcome.ok();
  if (!ok) ReportFailure(code, "module entry", outcome);
  return r;
}

ModuleRegs& Block(uint8_t code, uint8_t argument) {
  ModuleRegs& block = gGate.regs;
  block.ax = static_cast<uint16_t>(argument << 8 | code);
  return block;
}

// Codes whose result is a text in buffer 1: a failed call leaves it empty rather than half
// written.
void ClearBufferOneAfterFailure() {
  const FarPtr work1 = Shared().work1;
  if (!work1.IsNull() && work1 != HostIdentification()) TheMachine().memory().Write8(work1, 0);
}

void CallForText(uint8_t code, uint8_t argument) {
  if (CallModule(Block(code, argument)) != 0) ClearBufferOneAfterFailure();
}

}  // namespace

ModuleRegs& TheModuleRegs() { return gGate.regs; }

void SetModuleEntry(FarPtr imageBuffer, FarPtr shared) {
  gGate.entry = imageBuffer.IsNull() ? FarPtr{} : MakeFar(imageBuffer.seg, kModuleEntryOffset);
  gGate.shared = shared;
  gGate.stopped.reset();
}

FarPtr ModuleEntry() { return gGate.entry; }

FarPtr HostIdentification() { return ProgramData(detail::kHostIdentificationOffset); }
FarPtr GateFailureText() { return ProgramData(detail::kGateFailureTextOffset); }

int CallModule(ModuleRegs& regs) {
  const uint8_t code = static_cast<uint8_t>(regs.ax);
  // Words 1 (BX) and 8 (ES) are not loaded: ES:BX is ModuleShared.
  Regs r = LoadBlock(regs);
  r.es = gGate.shared.seg;
  r.bx = gGate.shared.off;
  const Regs loaded = r;
  const CallOutcome outcome = Enter(code, r);
  if (outcome.ok()) {
    StoreBack(r, regs);
    return 0;
  }
  ReportFailure(code, "module function", outcome);
  StoreFailure(loaded, regs);
  return -1;
}

int CallInterrupt(uint8_t number, ModuleRegs& regs) {
  Regs r = LoadBlock(regs);
  const Regs loaded = r;
  const CallOutcome outcome = TheMachine().Interrupt(number, r);
  if (outcome.ok()) {
    StoreBack(r, regs);
    return 0;
  }
  StoreFailure(loaded, regs);
  Machine& machine = TheMachine();
  // Once per vector and kind: the program polls the keyboard BIOS all the time.
  if (machine.FirstHandlerFailure(number, outcome.status)) {
    char head[64];
    std::snprintf(head, sizeof head, "software interrupt %02Xh (AX %04Xh) failed: ", number,
                  loaded.ax);
    machine.Report(head + outcome.report);
  }
  // The program's loops poll through these calls: a failed one waits for the next clock event,
  // as a poll that finds nothing does, so that time, a key script and a stop request go on.
  if (machine.cpu().depth() == 0) machine.Idle();
  return -1;
}

uint16_t ModProbe() {
  Memory& memory = TheMachine().memory();
  memory.CopyIn(HostIdentification(), kHostIdentificationBytes);
  Shared().work1 = HostIdentification();
  ModuleRegs& block = Block(kModProbe, 0);
  CallModule(block);
  return block.ax;
}

int ModStart() { return CallModule(Block(kModStart, 0)); }
void ModEnd() { CallModule(Block(kModEnd, 0)); }

void ModGetInfoLine(uint8_t line) {
  const FarPtr work1 = Shared().work1;
  if (!work1.IsNull()) TheMachine().memory().Write8(work1, 0);
  CallForText(kModGetInfoLine, line);
}

void ModGetExtraFile(uint8_t index) { CallForText(kModGetExtraFile, index); }

void ModGetTitle(FarPtr entry) {
  ModuleRegs& block = Block(kModGetTitle, 0);
  block.ds = entry.seg;
  block.dx = entry.off;
  CallForText(kModGetTitle, 0);
}

uint16_t ModLoadAndPlay(FarPtr entry) {
  ModuleRegs& block = Block(kModLoadAndPlay, 0);
  block.ds = entry.seg;
  block.dx = entry.off;
  if (CallModule(block) != 0) {
    const FarPtr text = GateFailureText();
    TheMachine().memory().WriteString(text, kNoResponseText);
    block.ds = text.seg;
    block.dx = text.off;
  }
  return block.ax;
}

void ModRestart() { CallModule(Block(kModRestart, 0)); }
void ModKeyF7(uint8_t scan) { CallModule(Block(kModKeyF7, scan)); }
void ModKeyF8(uint8_t scan) { CallModule(Block(kModKeyF8, scan)); }
void ModKeyF9(uint8_t scan) { CallModule(Block(kModKeyF9, scan)); }

void ModChannelSwitch(uint8_t channel, uint8_t mode) {
  ModuleRegs& block = Block(kModChannelSwitch, 0);
  block.dx = static_cast<uint16_t>(mode << 8 | channel);
  CallModule(block);
}

void ModGetConfigItem(uint8_t item) { CallForText(kModGetConfigItem, item); }

void ModChangeConfigItem(uint8_t item, uint8_t how) {
  ModuleRegs& block = Block(kModChangeConfigItem, item);
  block.dx = how;
  CallModule(block);
}

void ModSetOption(uint8_t letter, uint16_t value) {
  ModuleRegs& block = Block(kModSetOption, letter);
  block.dx = value;
  CallModule(block);
}

void ModSwitchMode() { CallModule(Block(kModSwitchMode, 0)); }
void ModGetTrackDisplay(uint8_t track) { CallModule(Block(kModGetTrackDisplay, track)); }
void ModGetTrackNotes(uint8_t track) { CallModule(Block(kModGetTrackNotes, track)); }

uint16_t ModGetTempoLoop() {
  ModuleRegs& block = Block(kModGetTempoLoop, 0);
  CallModule(block);
  return block.ax;
}

void ModFrame() {
  bool ok = false;
  EnterDirect(kModFrame, ok);
}

uint16_t ModTick() {
  bool ok = false;
  const Regs r = EnterDirect(kModTick, ok);
  return ok ? r.ax : 0;
}

}  // namespace kavo
