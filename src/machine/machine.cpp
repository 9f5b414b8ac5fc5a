#include "machine/machine.h"

#include "machine/port_map.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace kavo {
namespace {

constexpr uint16_t kMaxStubs = 0x3F00 / Machine::kStubSize;
constexpr uint8_t kEoi = 0x20;  // non-specific end of interrupt

}  // namespace

Machine::Machine(MachineConfig config)
    : config_(config),
      memory_(std::make_unique<Memory>()),
      heap_(*memory_, memory_map::kHeapSeg, memory_map::kHeapEndSeg),
      cpu_(*this) {
  cpu_.set_budget(config_.call_budget_instructions);
  cpu_.set_wall_limit_ms(config_.call_wall_limit_ms);
  wall_start_ns_ = Wall();
  if (follows_wall_clock()) audio_.SetBatch(AudioSink::kRealTimeBatchFrames);
  pic_.MapPorts(ports_);
  MapSystemPorts();
  InstallDefaultVectors();
  display_ = std::make_unique<Display>(*this);
  keyboard_ = std::make_unique<Keyboard>(*this);
  dos_ = std::make_unique<Dos>(*this);
  SetService(0x21, [this](Regs& regs) { dos_->Service(regs); });
  SetService(0x24, Dos::DefaultCriticalError);
  SetService(0x18, [this](Regs& regs) { keyboard_->Service(regs); });

  Every(kVsyncPeriodNs, kVsyncPeriodNs, [this] {
    if (vsync_armed_) {
      vsync_armed_ = false;
      pic_.Raise(kVsyncLine);
    }
    if (frame_hook_) frame_hook_();
  });
  // The timer does not wake the host on its own: nothing it does shows before the next retrace,
  // so real time meets it with the retrace (or a key), and the host wakes 56 times a second
  // instead of 176.
  Every(
      kTimerPeriodNs, kTimerPeriodNs,
      [this] {
        if (timer_.Tick()) pic_.Raise(kTimerLine);
      },
      Wake::kWithNextWake);
}

Machine::~Machine() = default;

void Machine::MapSystemPorts() {
  // Writing port 64h re-arms the vertical-sync interrupt for the next retrace.
  ports_.Map(port_map::kVsyncReset, nullptr, [this](uint8_t) { vsync_armed_ = true; });
  timer_.MapPorts(ports_);
}

void Machine::InstallDefaultVectors() {
  // The sentinel that ends a CPU call: HLT at F000:FFF0.
  memory_->Write8(MakeFar(memory_map::kTrapSeg, 0xFFF0), 0xF4);
  const FarPtr plain = AddNativeHandler([](Regs&) {});
  // Hardware vectors acknowledge their controller, as the BIOS's own handlers do.
  const FarPtr master =
      AddNativeHandler([this](Regs&) { ports_.Out8(port_map::kPicMasterCommand, kEoi); });
  const FarPtr slave = AddNativeHandler([this](Regs&) {
    ports_.Out8(port_map::kPicSlaveCommand, kEoi);
    ports_.Out8(port_map::kPicMasterCommand, kEoi);
  });
  for (int v = 0; v < 256; ++v) {
    FarPtr target = plain;
    if (v >= Pic::kMasterBase && v < Pic::kMasterBase + 8) target = master;
    if (v >= Pic::kSlaveBase && v < Pic::kSlaveBase + 8) target = slave;
    SetVector(static_cast<uint8_t>(v), target);
  }
}

// Time.

Machine::EventId Machine::At(uint64_t time_ns, std::function<void()> callback) {
  const EventId id = next_event_id_++;
  events_[id] = Event{0, std::move(callback)};
  queue_.emplace(time_ns, id);
  return id;
}

Machine::EventId Machine::Every(uint64_t period_ns, uint64_t first_ns,
                                std::function<void()> callback, Wake wake) {
  const EventId id = next_event_id_++;
  events_[id] = Event{period_ns, std::move(callback), wake};
  queue_.emplace(first_ns, id);
  return id;
}

void Machine::Cancel(EventId id) { events_.erase(id); }

void Machine::FireDueEvents() {
  while (!queue_.empty() && queue_.begin()->first <= now_ns_) {
    // Taken out and put back as the same node: a periodic event costs no allocation.
    auto node = queue_.extract(queue_.begin());
    const uint64_t time = node.key();
    const EventId id = node.mapped();
    auto it = events_.find(id);
    if (it == events_.end()) continue;  // cancelled
    if (it->second.period_ns > 0) {
      const uint64_t period = it->second.period_ns;
      uint64_t next = time + period;
      // Real time that fell behind (a stalled host) skips the missed periods instead of firing
      // them in a burst; stepped time never falls behind.
      if (next <= now_ns_) next += (now_ns_ - next) / period * period + period;
      node.key() = next;
      queue_.insert(std::move(node));
      auto callback = it->second.callback;  // the callback may cancel its own event
      callback();
    } else {
      auto callback = std::move(it->second.callback);
      events_.erase(it);
      callback();
    }
  }
}

uint64_t Machine::NextEventTime(bool on_time_only) const {
  for (const auto& [time, id] : queue_) {
    const auto it = events_.find(id);
    if (it == events_.end()) continue;
    if (on_time_only && it->second.wake != Wake::kOnTime) continue;
    return time;
  }
  return UINT64_MAX;
}

uint64_t Machine::NsToNextEvent() const {
  const uint64_t time = NextEventTime(false);
  if (time == UINT64_MAX) return UINT64_MAX;
  return time > now_ns_ ? time - now_ns_ : 0;
}

void Machine::UpdateClock() {
  if (config_.time_mode == TimeMode::kRealTime) {
    const uint64_t wall = Wall() - wall_start_ns_;
    if (wall > now_ns_) now_ns_ = wall;
  }
  FireDueEvents();
  audio_.Advance(now_ns_);
}

void Machine::AdvanceInstructions(uint64_t count) {
  if (config_.time_mode != TimeMode::kRealTime) now_ns_ += count * kNsPerInstruction;
  UpdateClock();
}

void Machine::RequestStop() {
  stop_requested_ = true;
  keyboard_->CancelWait();
}

void Machine::ThrowIfStopped() const {
  // Never thrown through module code: a poll inside a call waits for the host level.
  if (stop_requested_ && cpu_.depth() == 0) throw MachineStopped{};
}

void Machine::CatchUp() {
  // A host that fell further behind (suspended, stalled) skips what is older, as the periodic
  // events do: one firing each, no burst.
  constexpr uint64_t kMaxCatchUpNs = 2 * kVsyncPeriodNs;
  const uint64_t wall = Wall() - wall_start_ns_;
  if (wall > now_ns_ + kMaxCatchUpNs) {
    now_ns_ = wall - kMaxCatchUpNs;
    FireDueEvents();
  }
  while (true) {
    const uint64_t time = NextEventTime(false);
    if (time >= wall) break;
    if (time > now_ns_) now_ns_ = time;
    FireDueEvents();
    audio_.Advance(now_ns_);
    ThrowIfStopped();
    DeliverInterrupts();
  }
}

void Machine::Poll() {
  if (config_.time_mode == TimeMode::kRealTime) CatchUp();
  UpdateClock();
  ThrowIfStopped();
  DeliverInterrupts();
}

void Machine::Idle() {
  ThrowIfStopped();
  const uint64_t wait = NsToNextEvent();
  if (wait == UINT64_MAX) return;
  if (config_.time_mode == TimeMode::kStepped) {
    now_ns_ += wait;
  } else if (config_.time_mode == TimeMode::kPaced) {
    if (wait > 0) WaitPaced();
  } else if (wait > 0) {
    // The host sleeps until an event it must meet on time; the others on the way fire when it
    // wakes (Poll), each at its own time.
    uint64_t deadline = NextEventTime(true);
    if (deadline == UINT64_MAX) deadline = now_ns_ + wait;
    if (wait_hook_) {
      wait_hook_(deadline);
    } else {
      std::this_thread::sleep_for(std::chrono::nanoseconds(deadline - now_ns_));
    }
  }
  Poll();
}

void Machine::WaitPaced() {
  const uint64_t wall = Wall() - wall_start_ns_;
  if (wall > now_ns_ + kPacedMaxLagNs) {
    // A host that stalled skips what is older, one firing per periodic event, as real time does.
    now_ns_ = wall - kPacedWakeNs;
    FireDueEvents();
    audio_.Advance(now_ns_);
  }
  const uint64_t wait = NsToNextEvent();
  if (wait == UINT64_MAX) return;
  const uint64_t next = now_ns_ + wait;
  if (next > wall) {
    // Caught up: sleep to the first multiple of the wake period at or after the event.
    const uint64_t wake = (next + kPacedWakeNs - 1) / kPacedWakeNs * kPacedWakeNs;
    if (wait_hook_) {
      wait_hook_(wake);
    } else {
      std::this_thread::sleep_for(std::chrono::nanoseconds(wake - wall));
    }
  }
  now_ns_ = next;
}

void Machine::RunFor(uint64_t ns) {
  const uint64_t target = now_ns_ + ns;
  while (true) {
    const uint64_t wait = NsToNextEvent();
    if (wait == UINT64_MAX || now_ns_ + wait > target) break;
    now_ns_ += wait;
    FireDueEvents();
    DeliverInterrupts();
  }
  now_ns_ = target;
  FireDueEvents();
  DeliverInterrupts();
}

// Interrupts.

FarPtr Machine::GetVector(uint8_t vector) const {
  return memory_->ReadFar(MakeFar(0, static_cast<uint16_t>(vector * 4)));
}

void Machine::SetVector(uint8_t vector, FarPtr target) {
  memory_->WriteFar(MakeFar(0, static_cast<uint16_t>(vector * 4)), target);
}

FarPtr Machine::AddNativeHandler(NativeHandler handler) {
  if (native_handlers_.size() >= kMaxStubs) {
    Report("machine: too many native handlers");
    return {};
  }
  const auto index = static_cast<uint16_t>(native_handlers_.size());
  native_handlers_.push_back(std::move(handler));
  const FarPtr stub = MakeFar(memory_map::kTrapSeg, static_cast<uint16_t>(index * kStubSize));
  memory_->Write8(stub, 0xCD);  // INT FEh: reached by guest code chaining into the stub
  memory_->Write8(stub + 1, 0xFE);
  memory_->Write8(stub + 2, 0xCF);  // IRET
  memory_->Write8(stub + 3, 0x90);
  return stub;
}

CallOutcome Machine::InvokeHandler(FarPtr target, Regs& regs) {
  if (IsNativeStub(target)) {
    // Entered as an interrupt: interrupts are off until the handler enables them.
    const bool saved_if = host_if_;
    host_if_ = false;
    native_handlers_[target.off / kStubSize](regs);
    host_if_ = saved_if;
    return {};
  }
  const uint32_t linear = target.Linear();
  if (const auto failed = failed_handlers_.find(linear); failed != failed_handlers_.end()) {
    return failed->second;
  }
  CallOutcome outcome = cpu_.Call(target, regs, true);
  if (!outcome.ok()) {
    CallOutcome again = outcome;
    again.instructions = 0;
    failed_handlers_.emplace(linear, std::move(again));
  }
  return outcome;
}

bool Machine::FirstHandlerFailure(uint8_t vector, CallStatus status) {
  return reported_handler_failures_.emplace(vector, status).second;
}

std::optional<uint8_t> Machine::TakeInterrupt(bool guest_if) {
  if (!guest_if) return std::nullopt;
  return pic_.Acknowledge();
}

void Machine::DeliverInterrupts() {
  while (host_if_) {
    const auto vector = pic_.Acknowledge();
    if (!vector) break;
    Regs regs;
    regs.flags = 0x0202;
    const CallOutcome outcome = InvokeHandler(GetVector(*vector), regs);
    if (!outcome.ok() && FirstHandlerFailure(*vector, outcome.status)) Report(outcome.report);
  }
}

FarPtr Machine::PlaceResident(std::span<const uint8_t> bytes) {
  const uint32_t end = uint32_t{memory_map::kResidentEndSeg} << 4;
  if (bytes.size() > end - resident_next_) return {};
  const FarPtr at = MakeFar(static_cast<uint16_t>(resident_next_ >> 4), 0);
  memory_->CopyIn(at, bytes);
  resident_next_ += static_cast<uint32_t>((bytes.size() + 15) & ~size_t{15});
  return at;
}

void Machine::Report(const std::string& message) {
  reports_.push_back(message);
  if (report_hook_) {
    report_hook_(message);
  } else {
    std::fprintf(stderr, "kavo: %s\n", message.c_str());
  }
}

}  // namespace kavo
