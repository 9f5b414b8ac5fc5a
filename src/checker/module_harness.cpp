/*
 * Brings a module up inside a simulated machine and calls its functions under supervision. The
 * steps build on each other: ReadModuleFile vets the raw bytes, SetUpMachine creates the machine,
 * the guard and module_name_, and Load hands that name to the loader. Call then wraps an
 * invocation with a write guard, an instruction budget and a virtual-time watchdog, and Output
 * records verdicts on results. They share kept_end_ and buffer_, which say what memory the module
 * holds, and stats_ and stopped_, which keep the outcome per function. A function code that has
 * once failed to return is not entered again through Call.
 */
#include "checker/detail/module_harness.h"

#include "browse/file_list.h"
#include "machine/code_page932.h"
#include "machine/host_file.h"
#include "machine/sjis.h"
#include "module/call_gate.h"
#include "module/loader.h"
#include "shell/kavo_main.h"

#include <algorithm>
#include <filesystem>
#include <regex>

namespace kavo::checker {

namespace fs = std::filesystem;

// The kind picks the budget and, in Call, whether the returned flags are examined. A function
// without a case of its own counts as a command.
Kind KindOf(ModFunction f) {
  switch (f) {
    case kModFrame:
    case kModTick:
      return Kind::kInterrupt;
    case kModGetTrackDisplay:
    case kModGetTrackNotes:
    case kModGetTempoLoop:
      return Kind::kFrame;
    default:
      return Kind::kCommand;
  }
}
const Budget& BudgetOf(ModFunction f) {
  switch (KindOf(f)) {
    case Kind::kInterrupt:
      return kInterruptBudget;
    case Kind::kFrame:
      return kFrameBudget;
    case Kind::kCommand:
      break;
  }
  return kCommandBudget;
}

// The text is Shift-JIS as the module holds it, the result UTF-8 for the report. A max of 0 means
// no limit. Otherwise SjisPrefix makes the cut, since a plain byte cut could split a two-byte
// character.
std::string Quote(std::string_view text, size_t max) {
  static const CodePage932 codepage;
  const std::string_view shown = max == 0 ? text : SjisPrefix(text, max);
  std::string escaped;
  for (const char c : shown) {
    const auto b = static_cast<uint8_t>(c);
    // Testing single bytes is sound before decoding, because the second byte of a Shift-JIS pair
    // is never below 40h nor 7Fh. The substr keeps just the two digits, so a byte 07h becomes the
    // four characters \x07.
    escaped += b < 0x20 || b == 0x7F ? "\\x" + Hex(b, 2).substr(0, 2) : std::string(1, c);
  }
  return "\"" + codepage.ToUtf8Lossy(escaped) + (shown.size() < text.size() ? "\"..." : "\"");
}

// Counts in linear addresses, so a range that passes offset FFFFh goes on into the following
// memory instead of wrapping to the start of its segment.
std::vector<uint8_t> Checker::Bytes(FarPtr at, uint32_t size) const {
  std::vector<uint8_t> out(size);
  for (uint32_t i = 0; i < size; ++i) out[i] = machine_->memory().Read8(at.Linear() + i);
  return out;
}

// Gives the kept image from offset up to, but not including, kept_end_. An offset in the heap
// header below kImageStart, or at or past the end, gives an empty vector, which also keeps the
// subtraction from going negative.
std::vector<uint8_t> Checker::ImageFrom(uint16_t offset) const {
  if (offset < kImageStart || offset >= kept_end_) return {};
  return Bytes(Image(offset), static_cast<uint32_t>(kept_end_ - offset));
}

// Stops at the first defect with one failed "image" check, so a refused file gets a single reason.
// version_ is set only when the whole header is accepted.
bool Checker::ReadModuleFile() {
  const std::string& path = options_.module_file;
  HostRead read = ReadHostFile(path, kMaxModuleFile);
  if (read.too_large) {
    std::error_code ec;
    report_.Fail("image", "file of " + std::to_string(fs::file_size(path, ec)) +
                              " bytes; a module file holds at most 32767 (7FFFh) bytes");
    return false;
  }
  if (!read.ok()) {
    report_.Fail("image", "cannot read " + path + ": " + read.error);
    return false;
  }
  file_ = std::move(read.bytes);
  // This test also covers the reads below: with the entry at 0006h, a file of 6 bytes is refused
  // and one of 7 has its four magic bytes, its version byte and at least one byte at the entry.
  if (file_.size() <= kModuleEntryOffset) {
    report_.Fail("image", "file of " + std::to_string(file_.size()) +
                              " bytes; the entry point is at offset 0006h");
    return false;
  }
  const std::string magic(file_.begin(), file_.begin() + 4);
  if (magic != kModuleMagic) {
    report_.Fail("image", "magic " + Quote(magic) + " at 0000h, expected \"KAVO\"");
    return false;
  }
  const uint8_t version = file_[kModuleVersionOffset];
  if (version != '1' && version != '2') {
    report_.Fail("image", "version byte " + Hex(version, 2) + " at 0004h, expected '1' or '2'");
    return false;
  }
  // The file holds the version as a character, so '2' (32h) minus '0' (30h) is stored as the
  // number 2.
  version_ = static_cast<uint8_t>(version - '0');
  report_.Pass("image", "magic \"KAVO\", version " + std::to_string(version_) + ", " +
                            std::to_string(file_.size()) + " bytes (at most 32767)");
  return true;
}

// The order matters: drives are mapped before paths are translated to DOS names, the driver is
// installed before the program's blocks are allocated, and the machine is attached before the
// program's own functions run on it.
bool Checker::SetUpMachine() {
  MachineConfig config;
  // Holds until Call sets the budget of the function it runs. Call does not put this value back
  // afterwards.
  config.call_budget_instructions = kCommandBudget.stop;
  machine_ = std::make_unique<Machine>(config);
  // Keeps machine reports from being passed on as they arrive. Call picks them out of
  // machine_->reports() and words them as checks.
  machine_->SetReportHook([](const std::string&) {});
  machine_->dos().SetConsoleHook([this](std::string_view text) { console_ += text; });
  Dos& dos = machine_->dos();
  std::error_code ec;
  const fs::path module_path = fs::absolute(options_.module_file, ec);
  dos.MapDrive(0, module_path.parent_path());
  const std::optional<std::string> dos_module = dos.DosPathOf(module_path);
  fs::path song_path;
  if (options_.song_file) {
    song_path = fs::absolute(*options_.song_file, ec);
    if (const HostOpen song = OpenHostFile(song_path.string()); !song.ok()) {
      report_.Fail("start-up", "cannot read the song " + *options_.song_file + ": " + song.error);
      return false;
    }
    // A song beside the module is reached through A:, one from another directory through B:. The
    // drive number follows from the DOS path below: "B:\\..." gives 'B' - 'A' = 1.
    if (song_path.parent_path() != module_path.parent_path()) {
      dos.MapDrive(1, song_path.parent_path());
    }
  }
  if (!dos_module || !dos.SetupProgram("A:\\KAVO.EXE")) {
    report_.Fail("start-up", "cannot reach " + options_.module_file + " through DOS");
    return false;
  }
  int drive = 0;
  if (options_.song_file) {
    const std::optional<std::string> dos_song = dos.DosPathOf(song_path);
    if (!dos_song) {
      report_.Fail("start-up", "cannot reach the song through DOS");
      return false;
    }
    song_name_ = dos_song->substr(dos_song->rfind('\\') + 1);
    drive = (*dos_song)[0] - 'A';
  }
  // The song's drive becomes the current one, while the program stays on A: with the module.
  // Without a song both are A:.
  dos.SetDefaultDrive(drive);
  dos.SetCurrentDirectory(drive, "\\");

  if (options_.driver == CheckDriver::kMidi) {
    DriverConfig driver_config;
    if (options_.soundfont) driver_config.soundfonts = {*options_.soundfont};
    driver_ = std::make_unique<SoundDriver>(*machine_, driver_config);
    // As at a start, a soundfont that was named and cannot be used is not replaced.
    if (options_.soundfont && !driver_->has_soundfont()) {
      report_.Fail("start-up", "cannot load the soundfont " + *options_.soundfont + ": " +
                                   driver_->soundfont_error());
      return false;
    }
  }
  // AllocateCoreBlocks, FindProgramDirectory and App below take no machine argument and work on
  // the attached one, so this has to come first.
  AttachMachine(machine_.get());
  attached_ = true;
  guard_ = std::make_unique<MemoryGuard>(machine_->memory());
  if (AllocateCoreBlocks() != 0) {
    report_.Fail("start-up", "the machine has no memory for the program's records");
    return false;
  }
  FindProgramDirectory();
  // Read after AllocateCoreBlocks has succeeded. The later address checks and names for the image
  // build on this segment.
  image_seg_ = App().moduleImage.seg;

  // The file entry of the song, or of a file that is not there.
  entry_ = machine_->heap().Allocate(sizeof(FileEntry) + kTitleSlotBytes);
  module_name_ = dos_module->substr(dos_module->rfind('\\') + 1);
  return !entry_.IsNull();
}

// Rebuilds the list of writable ranges from nothing, because the module's holdings change: until
// buffers_ is set it may write the whole image area, afterwards just the kept image, its work
// buffers and the display records. Call runs this before it takes the snapshot, so a range missing
// here shows up as a stray write.
void Checker::AllowModuleMemory() {
  MemoryGuard& g = *guard_;
  g.ClearAllowed();
  g.Allow(MakeFar(memory_map::kStackSeg, 0), memory_map::kStackTop);
  // The difference of two segments counts paragraphs of 16 bytes, hence the factor: 10h paragraphs
  // are 100h bytes.
  g.Allow(MakeFar(memory_map::kDosDataSeg, 0),
          (memory_map::kEnvSeg - memory_map::kDosDataSeg) * 16);
  // The host writes its own text there when a load does not return.
  g.Allow(GateFailureText(), 64);
  if (driver_) g.Allow(driver_->resident(), SoundDriver::kResidentSize);
  // The fields of ModuleShared that are the module's.
  const FarPtr shared = SharedPtr();
  // The size given is the offset of envSeg, so this covers the fields in front of it and stops
  // there. The ranges below likewise leave out the host's fields, such as work1, so that a module
  // overwriting them is noticed.
  g.Allow(shared, offsetof(ModuleShared, envSeg));
  g.Allow(shared + offsetof(ModuleShared, infoMode),
          offsetof(ModuleShared, work1) - offsetof(ModuleShared, infoMode));
  g.Allow(shared + offsetof(ModuleShared, workSize3), 2);
  g.Allow(shared + offsetof(ModuleShared, configItemCount), 1);
  g.Allow(shared + offsetof(ModuleShared, infoChangeCount), 1);
  g.Allow(shared + offsetof(ModuleShared, labelsChanged), 1);
  if (!buffers_) {
    g.Allow(Image(kImageStart), kModuleImageBytes);
    return;
  }
  g.Allow(Image(kImageStart), static_cast<uint32_t>(kept_end_ - kImageStart));
  for (size_t i = 0; i < buffer_.size(); ++i) {
    // A null entry is a work buffer the module does not have, and gets no range.
    if (!buffer_[i].IsNull()) g.Allow(buffer_[i], buffer_bytes_[i]);
  }
  g.Allow(AppField(&AppState::displayProgram), sizeof(AppState::displayProgram));
  g.Allow(AppField(&AppState::meterData), sizeof(AppState::meterData));
  g.Allow(AppField(&AppState::noteListA), sizeof(AppState::noteListA));
  g.Allow(AppField(&AppState::noteListB), sizeof(AppState::noteListB));
}

// Tells whether a range lies wholly in one region of the module or the resident driver. Linear
// addresses are compared, so different segment:offset forms of one address agree. The end is
// exclusive: in a region of 10h bytes, 8 bytes from offset 8 fit and 9 do not. A range that spans
// two neighbouring buffers is not owned. kept_end_ must be set and not lie below kImageStart.
bool Checker::Owned(FarPtr at, uint32_t bytes) const {
  const uint32_t begin = at.Linear();
  const uint32_t end = begin + bytes;
  auto inside = [&](FarPtr base, uint32_t size) {
    return !base.IsNull() && begin >= base.Linear() && end <= base.Linear() + size;
  };
  if (inside(Image(kImageStart), static_cast<uint32_t>(kept_end_ - kImageStart))) return true;
  if (driver_ && inside(driver_->resident(), SoundDriver::kResidentSize)) return true;
  if (!buffers_) return false;
  for (size_t i = 0; i < buffer_.size(); ++i) {
    if (inside(buffer_[i], buffer_bytes_[i])) return true;
  }
  return false;
}

// Returns true if f ran and came back, even when a stray write or an exceeded budget was reported,
// so that the caller can still look at its output. False means that f was stopped earlier or
// failed now, and there is no result to examine.
bool Checker::Call(ModFunction f, const std::string& what, const std::function<void()>& invoke) {
  if (stopped_.count(f)) return false;
  Subject(f);
  // This reference stays in use after stats_[code] below may have added an entry, so stats_ must
  // be a container whose references survive insertion.
  Stats& stats = stats_[f];
  const Budget& budget = BudgetOf(f);
  const bool interrupt = KindOf(f) == Kind::kInterrupt;
  Cpu& cpu = machine_->cpu();
  cpu.set_budget(interrupt ? budget.stop * kInterruptBudgetDivisor : budget.stop);
  AllowModuleMemory();
  guard_->Snapshot();
  // Reports pile up over the machine's life. Remembering the count here lets the loop below read
  // just those of this call.
  const size_t reports_before = machine_->reports().size();
  const uint64_t before = cpu.instructions_executed();
  // A call that waits for a key or polls the keyboard lets virtual time run on: it is ended
  // after a while, as no user answers the checker.
  bool waited = false;
  const Machine::EventId watchdog =
      machine_->At(machine_->now_ns() + kKeyWaitLimitNs, [this, &waited] {
        waited = true;
        machine_->keyboard().CancelWait();
        machine_->cpu().StopCall();
      });
  invoke();
  // The event holds a reference to the local variable waited, so it must not outlive this call.
  machine_->Cancel(watchdog);
  call_instructions_ = cpu.instructions_executed() - before;
  ++stats.calls;
  stats.max_instructions = std::max(stats.max_instructions, call_instructions_);

  const std::string subject(ModFunctionName(f));
  const std::string prefix = what.empty() ? std::string() : what + ": ";
  // The gate reports the first failure of each function code. Every code that fails once is not
  // entered again, so no failure goes unseen; one inside this call is an interrupt-time entry's.
  static const std::regex kGateReport(
      "^module (?:function|entry) ([0-9A-F]{2})h \\(\\w+\\) failed: (.*)$");
  std::string failure;
  const auto& reports = machine_->reports();
  for (size_t i = reports_before; i < reports.size(); ++i) {
    std::smatch m;
    if (!std::regex_match(reports[i], m, kGateReport)) continue;
    const auto code = static_cast<ModFunction>(std::stoul(m[1], nullptr, 16));
    if (code == f) {
      failure = m[2];
      continue;
    }
    // An interrupt-time entry can fail while f is running. It is blamed and stopped under its own
    // code, and f is still judged on its own behaviour.
    stopped_.insert(code);
    stats_[code].call_problem = true;
    report_.Fail(ModFunctionName(code),
                 "inside " + subject + ": expected a return, " + std::string(m[2]) + Where(m[2]));
  }
  if (!failure.empty()) {
    stopped_.insert(f);
    stats.call_problem = true;
    report_.Fail(subject, prefix + "expected a return, " + failure + Where(failure));
  }
  // Compared even when the call failed, since a module that crashed may have overwritten foreign
  // memory first.
  if (const auto scribble = guard_->Compare()) {
    stats.call_problem = true;
    report_.Fail(subject, prefix + "wrote " + std::to_string(scribble->bytes) +
                              " bytes outside its image, its buffers and the records it is "
                              "given, first at " +
                              scribble->first);
  }
  if (waited) {
    stats.call_problem = true;
    report_.Fail(subject, prefix + "kept on for " +
                              std::to_string(kKeyWaitLimitNs / 1'000'000'000) +
                              " s of virtual time, waiting for a key or polling the keyboard; a "
                              "module must never wait for the user");
  }
  // The checks below judge the state at return, so a call that did not return skips them.
  if (!failure.empty()) return false;
  if (!interrupt) {
    // Gate calls: entered with interrupts enabled and the direction flag clear, as the host's
    // own code runs.
    const uint16_t flags = TheModuleRegs().flags;
    if (!(flags & kFlagsIF)) {
      stats.call_problem = true;
      report_.Fail(subject, prefix +
                                "returned with the interrupt flag clear; expected it as on "
                                "entry (set)");
    }
    if (flags & kFlagsDF) {
      stats.call_problem = true;
      report_.Fail(subject, prefix + "returned with the direction flag set; expected it clear");
    }
  }
  // At most one of the two is reported: a count above fail is a failure, one above warn but not
  // above fail a warning. A count equal to a limit still passes it.
  if (call_instructions_ > budget.fail) {
    stats.call_problem = true;
    report_.Fail(subject, prefix + "used " + std::to_string(call_instructions_) +
                              " instructions; " + budget.name + " may use at most " +
                              std::to_string(budget.fail));
  } else if (call_instructions_ > budget.warn) {
    stats.call_problem = true;
    report_.Warn(subject, prefix + "used " + std::to_string(call_instructions_) +
                              " instructions; " + budget.name + " should use at most " +
                              std::to_string(budget.warn));
  }
  return true;
}

// Turns the first address in a failure text into a description of the place, or gives an empty
// string if there is none. A text with "halted at 2000:0151" leads to 2000:0150, where the HLT
// itself stands.
std::string Checker::Where(const std::string& failure) const {
  static const std::regex kAddress("([0-9A-F]{4}):([0-9A-F]{4})");
  std::smatch m;
  if (!std::regex_search(failure, m, kAddress)) return {};
  FarPtr at = MakeFar(static_cast<uint16_t>(std::stoul(m[1], nullptr, 16)),
                      static_cast<uint16_t>(std::stoul(m[2], nullptr, 16)));
  // A halt is reported after its HLT: the instruction is the byte before.
  if (failure.find("halted at") != std::string::npos) at.off = static_cast<uint16_t>(at.off - 1);
  std::string where = "; " + Describe(at);
  // Applies once the work buffers exist, when the area from kept_end_ to the end of the full image
  // area no longer belongs to the module. GiveAwayFill puts HLT there, so running such code ends
  // up here.
  if (buffers_ && at.seg == image_seg_ && at.off >= kept_end_ &&
      at.Linear() < Image(kImageStart).Linear() + kModuleImageBytes) {
    where += ": code past imageSize " + Hex(Shared().imageSize) + ", which the module gave away";
  }
  return where;
}

void Checker::Output(ModFunction f, const std::string& check, const Verdict& verdict,
                     const std::string& what) {
  Subject(f);
  // Looking the check up creates its entry as false, so a check that passed is on record as well.
  // A later pass does not clear an earlier problem.
  bool& problem = stats_[f].outputs[check];
  if (!verdict) return;
  problem = true;
  report_.Fail(ModFunctionName(f), what + ": " + verdict->what);
}

bool Checker::Load() {
  if (LoadModule(module_name_) != 0) {
    report_.Fail("image", "the loader refused " + module_name_);
    return false;
  }
  // Names for reports of writes and faults; the work buffers' follow.
  MemoryGuard& g = *guard_;
  // Wide ranges are named before the narrower ones inside them: the image before its heap header,
  // ModuleShared before its host fields.
  g.Name(AppStatePtr(), sizeof(AppState), "AppState, outside the module's records");
  g.Name(MakeFar(image_seg_, 0), kModuleImageBytes + kImageStart, "module image");
  g.Name(MakeFar(image_seg_, 0), kImageStart, "the module image's heap header");
  g.Name(SharedPtr(), sizeof(ModuleShared), "ModuleShared");
  const std::pair<const char*, size_t> host_fields[] = {
      {"envSeg", offsetof(ModuleShared, envSeg)},
      {"work1", offsetof(ModuleShared, work1)},
      {"work2", offsetof(ModuleShared, work2)},
      {"displayProgramPtr", offsetof(ModuleShared, displayProgramPtr)},
      {"meterDataPtr", offsetof(ModuleShared, meterDataPtr)},
      {"noteListAPtr", offsetof(ModuleShared, noteListAPtr)},
      {"noteListBPtr", offsetof(ModuleShared, noteListBPtr)},
      {"work3", offsetof(ModuleShared, work3)},
      {"hostFlags", offsetof(ModuleShared, hostFlags)},
      {"meterFirstChannel", offsetof(ModuleShared, meterFirstChannel)},
  };
  for (const auto& [field, offset] : host_fields) {
    // The size is derived from the position: envSeg has 2 bytes, fields from hostFlags onwards 1,
    // and the rest are taken as 4-byte far pointers. A field added to the list must fit this rule,
    // or its name covers the wrong bytes.
    const uint32_t size = offset == offsetof(ModuleShared, envSeg)      ? 2
                          : offset >= offsetof(ModuleShared, hostFlags) ? 1
                                                                        : 4;
    g.Name(SharedPtr() + static_cast<uint16_t>(offset), size,
           std::string("ModuleShared's host field ") + field);
  }

  report_.Pass("image", "loaded at segment " + Hex(image_seg_) + ", entry " +
                            checker::Address(image_seg_, kModuleEntryOffset));
  return true;
}

// Memory past the kept image and the fresh work buffers hold HLT, so that code the module gave
// away with a too small imageSize halts where it is run.
void Checker::GiveAwayFill() {
  // Fill overwrites the buffers' contents, so this belongs before the module has put anything in
  // them. The first 4 bytes of each buffer's segment are noted as its heap header, because a
  // buffer can lie in the area the module gave away, and filling over its header would destroy the
  // heap's records.
  std::vector<std::pair<uint32_t, uint32_t>> headers;
  for (const FarPtr work : buffer_) {
    if (!work.IsNull() && machine_->heap().BlockBytes(work)) {
      headers.push_back({MakeFar(work.seg, 0).Linear(), MakeFar(work.seg, 0).Linear() + 4});
      Fill(work, machine_->heap().BlockBytes(work), kHlt);
    }
  }
  const uint32_t end = Image(kImageStart).Linear() + kModuleImageBytes;
  for (uint32_t a = Image(kept_end_).Linear(); a < end; ++a) {
    // The ranges are half-open: for a header at linear 21000h, bytes 21000h to 21003h are kept and
    // 21004h is filled.
    const bool header = std::any_of(headers.begin(), headers.end(),
                                    [a](auto h) { return a >= h.first && a < h.second; });
    // Blocks other than the work buffers (none in a start-up) keep their bytes.
    if (!header) machine_->memory().Write8(a, kHlt);
  }
}

}  // namespace kavo::checker
