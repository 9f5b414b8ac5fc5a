#include "shell/app_state.h"

#include "module/call_gate.h"
#include "shell/dos_calls.h"
#include "shell/messages.h"
#include "shell/program.h"

#include <string>

namespace kavo {
namespace {

struct CoreBlocks {
  FarPtr appState;
  FarPtr shared;
  FarPtr image;
};
CoreBlocks gCore;
RegisterProgramReset reset_core{[] { gCore = CoreBlocks{}; }};

}  // namespace

FarPtr AppStatePtr() { return gCore.appState; }
FarPtr SharedPtr() { return gCore.shared; }

AppState& App() {
  assert(!gCore.appState.IsNull());
  return TheMachine().memory().Ref<AppState>(gCore.appState);
}

ModuleShared& Shared() {
  assert(!gCore.shared.IsNull());
  return TheMachine().memory().Ref<ModuleShared>(gCore.shared);
}

int AllocateCoreBlocks() {
  Machine& machine = TheMachine();
  FarHeap& heap = machine.heap();
  Memory& memory = machine.memory();
  gCore.appState = heap.Allocate(sizeof(AppState));
  if (!gCore.appState.IsNull()) gCore.shared = heap.Allocate(sizeof(ModuleShared));
  if (!gCore.shared.IsNull()) gCore.image = heap.Allocate(kModuleImageBytes);
  if (gCore.image.IsNull()) {
    DosPrint(std::string(kMsgNoMemory) + "\r\n");
    FreeCoreBlocks();
    return -1;
  }
  // The heap does not clear its blocks; the records start from zero.
  memory.Fill(gCore.appState, sizeof(AppState), 0);
  memory.Fill(gCore.shared, sizeof(ModuleShared), 0);
  AppState& app = App();
  app.shared = gCore.shared;
  app.moduleImage = gCore.image;
  SetModuleEntry(gCore.image, gCore.shared);
  return 0;
}

void FreeCoreBlocks() {
  FarHeap& heap = TheMachine().heap();
  for (FarPtr* block : {&gCore.image, &gCore.shared, &gCore.appState}) {
    if (!block->IsNull()) heap.Free(*block);
    *block = FarPtr{};
  }
  SetModuleEntry(FarPtr{}, FarPtr{});
}

}  // namespace kavo
