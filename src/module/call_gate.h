// The module call gate: the one register block, the entry at segment:0006, the wrappers that set
// each function code's registers, and the interrupt-time entries.
#pragma once

#include "machine/memory.h"
#include "module/contract.h"

#include <cstdint>

namespace kavo {

// The ten words exchanged with the module, in this order.
struct ModuleRegs {
  uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};
static_assert(sizeof(ModuleRegs) == 20);

// The one block of the program, zero when a machine is attached. Between calls it keeps what the
// last call wrote back.
ModuleRegs& TheModuleRegs();

// Fixes the module entry (the image buffer's segment, offset 6) and the ModuleShared address that
// every entry passes in ES:BX.
void SetModuleEntry(FarPtr imageBuffer, FarPtr shared);
FarPtr ModuleEntry();

// Enters the module with AX, CX, DX, BP, SI, DI, DS from the block and ES:BX = ModuleShared, and
// stores all ten words back. A call that does not return (budget, fault, halt) is reported once
// per function code, and the block then holds the registers as loaded with ES:BX = ModuleShared,
// AX = FFFFh and the carry flag set, which every caller reads as a failure (a probe rejects, a
// load fails, a tick does not count). 0, or -1 for such a failure.
int CallModule(ModuleRegs& regs);
// Software interrupt number with AX to ES from the block; all ten words stored back. A handler
// that does not return leaves AX = FFFFh and carry set, as above. 0 or -1.
int CallInterrupt(uint8_t number, ModuleRegs& regs);

// Wrappers: AL = function code, AH = argument, then the words listed for each.
uint16_t ModProbe();  // AX; 0 = the sound driver is resident
int ModStart();       // 0, or -1 when the call failed (reported)
void ModEnd();
void ModGetInfoLine(uint8_t line);
void ModGetExtraFile(uint8_t index);
void ModGetTitle(FarPtr entry);
// AX; on non-zero DS:DX in the block names the message to show. When the module does not
// return, DS:DX names a host message instead.
uint16_t ModLoadAndPlay(FarPtr entry);
void ModRestart();
// AH = the scan code of the function key pressed (68h-6Ah, with SHIFT 88h-8Ah, with CTRL
// 98h-9Ah; 0 for none), so that a module can give the SHIFT and CTRL keys meanings of their own.
void ModKeyF7(uint8_t scan = 0);
void ModKeyF8(uint8_t scan = 0);
void ModKeyF9(uint8_t scan = 0);
void ModChannelSwitch(uint8_t channel, uint8_t mode);
void ModGetConfigItem(uint8_t item);
void ModChangeConfigItem(uint8_t item, uint8_t how);
void ModSetOption(uint8_t letter, uint16_t value);
void ModSwitchMode();
void ModGetTrackDisplay(uint8_t track);
void ModGetTrackNotes(uint8_t track);
uint16_t ModGetTempoLoop();  // AH tempo, AL loop count

// Interrupt-time entries, outside the block: AL = code and ES:BX = ModuleShared only; the
// registers of the handler that calls them are left as they were.
void ModFrame();
uint16_t ModTick();  // AX; non-zero counts the tick as play time; 0 when the call failed

// Where the host's identification record and its own failure text live (machine memory).
FarPtr HostIdentification();
FarPtr GateFailureText();

}  // namespace kavo
