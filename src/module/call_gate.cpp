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

// Far call of the entry for the interrupt-time entries: a local register set, so nothing of the
// calling handler changes.
// Interrupt-time entries come 176 times a second and must be short: a module that hangs in one
// is stopped after a tenth of the ordinary budget, so a broken module slows the program down
// instead of freezing it.
constexpr uint64_t kInterruptEntryBudgetDivisor = 10;

Regs EnterDirect(uint8_t code, bool& ok) {
  Regs r = EntryRegs(code);
  Cpu& cpu = TheMachine().cpu();
  const uint64_t budget = cpu.budget();
  cpu.set_budget(std::max<uint64_t>(1, budget / kInterruptEntryBudgetDivisor));
  const CallOutcome outcome =
      gGate.entry.IsNull() ? NoEntry() : TheMachine().FarCall(gGate.entry, r);
  cpu.set_budget(budget);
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
  const CallOutcome outcome =
      gGate.entry.IsNull() ? NoEntry() : TheMachine().FarCall(gGate.entry, r);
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
  char head[64];
  std::snprintf(head, sizeof head, "software interrupt %02Xh (AX %04Xh) failed: ", number,
                loaded.ax);
  TheMachine().Report(head + outcome.report);
  StoreFailure(loaded, regs);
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

void ModStart() { CallModule(Block(kModStart, 0)); }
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
void ModKeyF7() { CallModule(Block(kModKeyF7, 0)); }
void ModKeyF8() { CallModule(Block(kModKeyF8, 0)); }
void ModKeyF9() { CallModule(Block(kModKeyF9, 0)); }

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
