// The virtual PC-98: one value owns every device, the clock and the CPU. No globals, so a test
// builds a fresh machine. Nothing in this folder knows KAVO.
#pragma once

#include "machine/audio.h"
#include "machine/cpu.h"
#include "machine/display.h"
#include "machine/dos.h"
#include "machine/far_heap.h"
#include "machine/interval_timer.h"
#include "machine/keyboard.h"
#include "machine/memory.h"
#include "machine/memory_map.h"
#include "machine/pic.h"
#include "machine/ports.h"
#include "machine/regs.h"
#include "machine/wall_clock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kavo {

enum class TimeMode {
  kStepped,   // tests, headless: time moves when the program waits and by instructions run
  kRealTime,  // the window: time follows the wall clock
  // A headless run in real time: stepped time that never runs ahead of the wall clock. Nothing
  // shows the moment, so the host sleeps only once it has caught up, until the next tenth of a
  // second, and then runs what fell due since, each event at its own time and every frame of
  // the program in full.
  kPaced,
};

// Thrown by Poll and Idle once a stop has been requested, to end a program that is still
// running. The program holds no host resources, so unwinding through it is safe.
struct MachineStopped {};

struct MachineConfig {
  TimeMode time_mode = TimeMode::kStepped;
  uint64_t call_budget_instructions = 50'000'000;
  uint64_t call_wall_limit_ms = 3000;
  // The host's clock of real time (nanoseconds, any origin); empty: the system's monotonic one.
  std::function<uint64_t()> wall_clock;
};

class Machine {
 public:
  // Virtual time that one emulated instruction takes in stepped time (10 million a second).
  static constexpr uint64_t kNsPerInstruction = 100;
  // Vertical sync of the 400-line mode, and the bus-mouse interval timer at 120 Hz.
  static constexpr uint64_t kVsyncPeriodNs = 17'724'211;  // 56.42 Hz
  static constexpr uint64_t kTimerPeriodNs = 8'333'333;   // 120 Hz
  static constexpr int kVsyncLine = 2;                    // master input 2, INT 0Ah
  static constexpr int kTimerLine = 8 + 5;                // slave input 5, INT 15h
  // Paced time: the host wakes at multiples of this, and lets virtual time fall no further
  // behind the wall clock than kPacedMaxLagNs (a stalled host skips the rest, as real time does).
  static constexpr uint64_t kPacedWakeNs = 100'000'000;
  static constexpr uint64_t kPacedMaxLagNs = kPacedWakeNs + 2 * kVsyncPeriodNs;

  // The stubs of native handlers, one after another in the trap segment: INT FEh; IRET; NOP.
  static constexpr uint16_t kStubSize = 4;

  // A native interrupt handler or service: receives the registers of the interrupted code or
  // of the INT caller, and returns results in them.
  using NativeHandler = std::function<void(Regs&)>;

  explicit Machine(MachineConfig config = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Memory& memory() { return *memory_; }
  FarHeap& heap() { return heap_; }
  PortBus& ports() { return ports_; }
  Pic& pic() { return pic_; }
  Cpu& cpu() { return cpu_; }
  Display& display() { return *display_; }
  Keyboard& keyboard() { return *keyboard_; }
  Dos& dos() { return *dos_; }
  AudioSink& audio() { return audio_; }
  const MachineConfig& config() const { return config_; }

  // Time.
  uint64_t now_ns() const { return now_ns_; }
  TimeMode time_mode() const { return config_.time_mode; }
  // Real and paced time keep to the wall clock: a module call is held to its wall-clock limit
  // there, and sound is rendered ahead in batches.
  bool follows_wall_clock() const { return config_.time_mode != TimeMode::kStepped; }
  // A poll point of the program: brings real time up to date and delivers due interrupts.
  void Poll();
  // Nothing to do until something happens: moves (stepped) or sleeps (real time) to the next
  // clock event, then delivers what is due.
  void Idle();
  // Runs the clock forward by a span of virtual time, delivering interrupts as they fall due.
  void RunFor(uint64_t ns);
  // Called by the CPU after a slice of instructions.
  void AdvanceInstructions(uint64_t count);
  // Virtual nanoseconds until the next scheduled event (0 if one is due).
  uint64_t NsToNextEvent() const;
  // Brings real time up to date and fires due events (does not deliver interrupts).
  void UpdateClock();

  using EventId = uint64_t;
  // How an event of real time is met: the host wakes for it, or (kWithNextWake) it fires in
  // order at the next time the host wakes for another event, at its own virtual time. Stepped
  // time meets every event at its time.
  enum class Wake { kOnTime, kWithNextWake };
  EventId At(uint64_t time_ns, std::function<void()> callback);
  EventId Every(uint64_t period_ns, uint64_t first_ns, std::function<void()> callback,
                Wake wake = Wake::kOnTime);
  void Cancel(EventId id);
  // Real time: how the machine waits until a deadline. The window pumps its events here and may
  // return early when input arrives. Default: sleep.
  void SetWaitHook(std::function<void(uint64_t deadline_ns)> hook) { wait_hook_ = std::move(hook); }
  // Ends the running program at its next poll point outside module code: from then on Poll and
  // Idle throw MachineStopped, and a waiting key read gives up. The one way a front end stops
  // the program; safe to call from event callbacks and hooks.
  void RequestStop();
  bool stop_requested() const { return stop_requested_; }
  // Called at every vertical sync (after the interrupt is raised): the front end presents.
  void SetFrameHook(std::function<void()> hook) { frame_hook_ = std::move(hook); }

  // Interrupts.
  FarPtr GetVector(uint8_t vector) const;
  void SetVector(uint8_t vector, FarPtr target);
  // A stub address that runs a native handler when reached as an interrupt or through a vector.
  FarPtr AddNativeHandler(NativeHandler handler);
  // Owns a vector with a native service, as a resident program does.
  void SetService(uint8_t vector, NativeHandler service) {
    SetVector(vector, AddNativeHandler(std::move(service)));
  }
  bool IsNativeStub(FarPtr target) const {
    return target.seg == memory_map::kTrapSeg && target.off % kStubSize == 0 &&
           target.off / kStubSize < native_handlers_.size();
  }
  // Runs the handler at target as an interrupt: natively for a stub, else as guest code entered
  // with flags pushed and left with IRET. Guest code that failed (was stopped or faulted) is not
  // entered again: later calls fail at once the same way, so that a broken vector costs one
  // budget and not one per use.
  CallOutcome InvokeHandler(FarPtr target, Regs& regs);
  // True the first time a handler of vector fails in this way: reports of failing handlers are
  // made once per vector and kind.
  bool FirstHandlerFailure(uint8_t vector, CallStatus status);
  // Software interrupt issued by host code: INT vector with regs.
  CallOutcome Interrupt(uint8_t vector, Regs& regs) {
    return InvokeHandler(GetVector(vector), regs);
  }
  // The program's interrupt flag (CLI/STI of host code). Guest code gets it as IF on entry.
  bool interrupts_enabled() const { return host_if_; }
  void EnableInterrupts() { host_if_ = true; }
  void DisableInterrupts() { host_if_ = false; }
  // Delivers due hardware interrupts to host code while its interrupt flag is set.
  void DeliverInterrupts();
  // Called by the CPU between slices: the vector to take if one is due and guest IF is set.
  std::optional<uint8_t> TakeInterrupt(bool guest_if);
  // Vertical-sync interrupt: armed by a write to port 64h, raised once per retrace when armed.
  bool vsync_armed() const { return vsync_armed_; }

  // Copies bytes into the resident area below the heap, as a resident program's data; null if
  // the area is full.
  FarPtr PlaceResident(std::span<const uint8_t> bytes);

  // Module code.
  CallOutcome FarCall(FarPtr target, Regs& regs) { return cpu_.Call(target, regs, false); }

  // Failures of module code and other problems the user should hear of. Default: stderr.
  void Report(const std::string& message);
  void SetReportHook(std::function<void(const std::string&)> hook) {
    report_hook_ = std::move(hook);
  }
  const std::vector<std::string>& reports() const { return reports_; }

 private:
  struct Event {
    uint64_t period_ns = 0;  // 0: one-shot
    std::function<void()> callback;
    Wake wake = Wake::kOnTime;
  };
  void FireDueEvents();
  // The due time of the next event (UINT64_MAX: none); with on_time_only, of the next the host
  // wakes for.
  uint64_t NextEventTime(bool on_time_only) const;
  uint64_t Wall() const { return config_.wall_clock ? config_.wall_clock() : WallNs(); }
  // Real time: the events that fell due before the wall clock fire one after another, each at
  // its own time and followed by its interrupts.
  void CatchUp();
  // Paced time's Idle: sleeps if the next event is still ahead of the wall clock, then moves to it.
  void WaitPaced();
  void ThrowIfStopped() const;
  void InstallDefaultVectors();
  void MapSystemPorts();

  MachineConfig config_;
  std::unique_ptr<Memory> memory_;
  FarHeap heap_;
  PortBus ports_;
  Pic pic_;
  IntervalTimer timer_;
  Cpu cpu_;
  AudioSink audio_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Dos> dos_;

  uint64_t now_ns_ = 0;
  uint64_t wall_start_ns_ = 0;
  std::multimap<uint64_t, EventId> queue_;  // due time -> event
  std::map<EventId, Event> events_;
  EventId next_event_id_ = 1;
  std::function<void(uint64_t)> wait_hook_;
  std::function<void()> frame_hook_;

  bool stop_requested_ = false;
  bool host_if_ = true;
  bool vsync_armed_ = false;
  // A deque: a handler that adds another runs on undisturbed.
  std::deque<NativeHandler> native_handlers_;
  std::map<uint32_t, CallOutcome> failed_handlers_;  // by linear address
  std::set<std::pair<uint8_t, CallStatus>> reported_handler_failures_;
  uint32_t resident_next_ = uint32_t{memory_map::kResidentSeg} << 4;
  std::function<void(const std::string&)> report_hook_;
  std::vector<std::string> reports_;
};

}  // namespace kavo
