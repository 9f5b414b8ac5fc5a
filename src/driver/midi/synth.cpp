#include "driver/midi/synth.h"

#include "machine/host_file.h"

#include <fluidsynth.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace kavo::midi {

namespace {

// FluidSynth is loaded when the first synthesizer starts, not with the program: with the
// libraries it brings (some sixty: GLib, the sound servers' clients, the sample file readers)
// it would cost every run a few milliseconds at its start, MIDI or not.
#define KAVO_FLUID_FUNCTIONS(X)         \
  X(delete_fluid_settings)              \
  X(delete_fluid_synth)                 \
  X(fluid_set_log_function)             \
  X(fluid_settings_setint)              \
  X(fluid_settings_setnum)              \
  X(fluid_synth_all_notes_off)          \
  X(fluid_synth_all_sounds_off)         \
  X(fluid_synth_cc)                     \
  X(fluid_synth_channel_pressure)       \
  X(fluid_synth_chorus_on)              \
  X(fluid_synth_get_active_voice_count) \
  X(fluid_synth_get_voicelist)          \
  X(fluid_synth_key_pressure)           \
  X(fluid_synth_noteoff)                \
  X(fluid_synth_noteon)                 \
  X(fluid_synth_pitch_bend)             \
  X(fluid_synth_process)                \
  X(fluid_synth_program_change)         \
  X(fluid_synth_reverb_on)              \
  X(fluid_synth_set_chorus_group_level) \
  X(fluid_synth_set_gain)               \
  X(fluid_synth_set_reverb_group_level) \
  X(fluid_synth_sfload)                 \
  X(fluid_synth_sfunload)               \
  X(fluid_synth_sysex)                  \
  X(fluid_synth_system_reset)           \
  X(fluid_version_str)                  \
  X(fluid_voice_get_channel)            \
  X(fluid_voice_get_key)                \
  X(fluid_voice_is_on)                  \
  X(fluid_voice_is_playing)             \
  X(new_fluid_settings)                 \
  X(new_fluid_synth)

struct FluidLibrary {
  void* handle = nullptr;
  std::string error;  // why it could not be loaded
#define X(name) decltype(&::name) name = nullptr;
  KAVO_FLUID_FUNCTIONS(X)
#undef X
};

std::once_flag fluid_once;
FluidLibrary fluid_library;
std::atomic<bool> fluid_loaded{false};

// The library, loaded on the first call; its handle is null (and error says why) when it
// cannot be.
const FluidLibrary& Fluid() {
  std::call_once(fluid_once, [] {
    FluidLibrary& f = fluid_library;
    f.handle = ::dlopen(KAVO_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (f.handle == nullptr) {
      const char* why = ::dlerror();
      f.error = why != nullptr ? why : KAVO_FLUIDSYNTH_SONAME;
      return;
    }
#define X(name)                                                          \
  f.name = reinterpret_cast<decltype(f.name)>(::dlsym(f.handle, #name)); \
  if (f.name == nullptr && f.error.empty()) f.error = "it has no " #name;
    KAVO_FLUID_FUNCTIONS(X)
#undef X
    if (!f.error.empty()) f.handle = nullptr;
    fluid_loaded = f.handle != nullptr;
  });
  return fluid_library;
}

bool FluidLoaded() {
  // Only a started synthesizer loads it; until then there is nothing to set up in it.
  return fluid_loaded;
}

}  // namespace

std::string SynthLibraryVersion() {
  const FluidLibrary& f = Fluid();
  return f.handle != nullptr ? f.fluid_version_str() : "not loaded (" + f.error + ")";
}

namespace {

std::function<void(std::string_view)>& MessageHandler() {
  static std::function<void(std::string_view)> handler;
  return handler;
}

void Forward(const char* message) {
  if (!MessageHandler() || message == nullptr) return;
  std::string_view text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  MessageHandler()(text);
}

void ForwardMessage(int, const char* message, void*) { Forward(message); }

// GLogFunc of GLib, which FluidSynth and its soundfont readers log through as well (a broken
// file can make them print "CRITICAL" lines of their own).
void ForwardGlibMessage(const char* domain, int, const char* message, void*) {
  if (domain == nullptr || message == nullptr) return Forward(message);
  Forward((std::string(domain) + ": " + message).c_str());
}

// FluidSynth logs to stderr by default; a driver says nothing unless asked to. GLib comes
// along with FluidSynth, so its handler is looked up among FluidSynth's libraries.
void RouteMessages() {
  if (!FluidLoaded()) return;
  using GlibHandler = void (*)(const char*, int, const char*, void*);
  using SetGlibHandler = GlibHandler (*)(GlibHandler, void*);
  if (auto set = reinterpret_cast<SetGlibHandler>(
          dlsym(fluid_library.handle, "g_log_set_default_handler"))) {
    set(&ForwardGlibMessage, nullptr);
  }
  const fluid_log_function_t to = MessageHandler() ? &ForwardMessage : nullptr;
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO}) {
    Fluid().fluid_set_log_function(level, to, nullptr);
  }
  Fluid().fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
}

}  // namespace

void SetSynthMessageHandler(std::function<void(std::string_view)> handler) {
  MessageHandler() = std::move(handler);
  RouteMessages();
}

struct Synth::Impl {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;  // made when first needed: a run may play no MIDI at all
  bool failed = false;             // FluidSynth could not be started
  // What was set, applied when FluidSynth starts (until set, FluidSynth's own).
  std::optional<float> gain;
  std::optional<double> reverb, chorus;
};

Synth::Synth(int rate_hz) : impl_(std::make_unique<Impl>()), rate_hz_(rate_hz) {}

Synth::~Synth() {
  if (impl_->synth) Fluid().delete_fluid_synth(impl_->synth);
  if (impl_->settings) Fluid().delete_fluid_settings(impl_->settings);
}

fluid_synth_t* Synth::Live() {
  if (impl_->synth || impl_->failed) return impl_->synth;
  if (Fluid().handle == nullptr) {
    impl_->failed = true;
    Forward(("FluidSynth could not be loaded: " + Fluid().error).c_str());
    return nullptr;
  }
  RouteMessages();
  // Debian's FluidSynth loads sample data in an OpenMP loop whose idle worker threads (one per
  // core) then spin: on one thread a soundfont loads as fast here, for a tenth of the CPU.
  // OpenMP comes along with FluidSynth, so its call is looked up among FluidSynth's libraries.
  using SetThreads = void (*)(int);
  if (auto set = reinterpret_cast<SetThreads>(dlsym(Fluid().handle, "omp_set_num_threads"))) {
    set(1);
  }
  impl_->settings = Fluid().new_fluid_settings();
  if (impl_->settings) {
    Fluid().fluid_settings_setnum(impl_->settings, "synth.sample-rate", rate_hz_);
    Fluid().fluid_settings_setint(impl_->settings, "synth.midi-channels", kMidiChannels);
    Fluid().fluid_settings_setint(impl_->settings, "synth.audio-groups", kMidiChannels);
    Fluid().fluid_settings_setint(impl_->settings, "synth.audio-channels", kMidiChannels);
    Fluid().fluid_settings_setint(impl_->settings, "synth.threadsafe-api", 0);
    Fluid().fluid_settings_setint(impl_->settings, "synth.cpu-cores", 1);
    impl_->synth = Fluid().new_fluid_synth(impl_->settings);
  }
  if (!impl_->synth) {
    impl_->failed = true;
    if (impl_->settings) Fluid().delete_fluid_settings(impl_->settings);
    impl_->settings = nullptr;
    Forward("FluidSynth could not be started");
    return nullptr;
  }
  ApplyGain();
  ApplyReverb();
  ApplyChorus();
  return impl_->synth;
}

namespace {

// FluidSynth's own reason for a failed load, taken from its error log (and passed on).
void KeepLastError(int, const char* message, void* data) {
  *static_cast<std::string*>(data) = message != nullptr ? message : "";
  Forward(message);
}

// A SoundFont 2 (or 3) file is a RIFF form of type "sfbk".
std::string SoundfontProblem(int fd) {
  char head[12] = {};
  size_t done = 0;
  while (done < sizeof head) {
    const ssize_t n = ::pread(fd, head + done, sizeof head - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  if (done < sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "sfbk", 4) != 0) {
    return "not a SoundFont 2 file";
  }
  return {};
}

}  // namespace

std::string Synth::FileProblem(const std::string& path) {
  const HostOpen file = OpenHostFile(path);
  return file.ok() ? SoundfontProblem(file.fd.get()) : file.error;
}

bool Synth::LoadSoundfont(const std::string& path) {
  // FluidSynth opens the file by name, with a blocking open: it is given only a name found to
  // be a regular soundfont here. (Not the descriptor's /proc name: FluidSynth keys its sample
  // cache by file name, and one descriptor number serves several files over a run.)
  load_error_ = FileProblem(path);
  if (!load_error_.empty()) return false;
  fluid_synth_t* synth = Live();
  if (!synth) {
    load_error_ = "FluidSynth could not be started";
    return false;
  }
  std::string fluid_error;
  Fluid().fluid_set_log_function(FLUID_ERR, &KeepLastError, &fluid_error);
  const int id = Fluid().fluid_synth_sfload(synth, path.c_str(), 1);
  RouteMessages();
  if (id == FLUID_FAILED) {
    load_error_ = fluid_error.empty() ? "FluidSynth cannot load it" : fluid_error;
    return false;
  }
  if (sfont_id_ >= 0) Fluid().fluid_synth_sfunload(synth, sfont_id_, 1);
  sfont_id_ = id;
  return true;
}

// Events make the synthesizer; what only resets or silences it needs none made yet.
void Synth::NoteOn(int ch, int key, int vel) {
  if (auto* synth = Live()) Fluid().fluid_synth_noteon(synth, ch, key, vel);
}
void Synth::NoteOff(int ch, int key) {
  if (auto* synth = Live()) Fluid().fluid_synth_noteoff(synth, ch, key);
}
void Synth::ControlChange(int ch, int control, int value) {
  if (auto* synth = Live()) Fluid().fluid_synth_cc(synth, ch, control, value);
}
void Synth::ProgramChange(int ch, int program) {
  if (auto* synth = Live()) Fluid().fluid_synth_program_change(synth, ch, program);
}
void Synth::PitchBend(int ch, int value) {
  if (auto* synth = Live()) Fluid().fluid_synth_pitch_bend(synth, ch, value);
}
void Synth::KeyPressure(int ch, int key, int value) {
  if (auto* synth = Live()) Fluid().fluid_synth_key_pressure(synth, ch, key, value);
}
void Synth::ChannelPressure(int ch, int value) {
  if (auto* synth = Live()) Fluid().fluid_synth_channel_pressure(synth, ch, value);
}
void Synth::Sysex(std::span<const uint8_t> body) {
  if (body.empty()) return;
  if (auto* synth = Live()) {
    Fluid().fluid_synth_sysex(synth, reinterpret_cast<const char*>(body.data()),
                              static_cast<int>(body.size()), nullptr, nullptr, nullptr, 0);
  }
}
void Synth::AllNotesOff(int ch) {
  if (impl_->synth) Fluid().fluid_synth_all_notes_off(impl_->synth, ch);
}
void Synth::AllSoundsOff(int ch) {
  if (impl_->synth) Fluid().fluid_synth_all_sounds_off(impl_->synth, ch);
}
void Synth::SystemReset() {
  if (impl_->synth) Fluid().fluid_synth_system_reset(impl_->synth);
}

void Synth::SetGain(float gain) {
  impl_->gain = gain;
  ApplyGain();
}
void Synth::SetReverb(double level) {
  impl_->reverb = level;
  ApplyReverb();
}
void Synth::SetChorus(double level) {
  impl_->chorus = level;
  ApplyChorus();
}
void Synth::ApplyGain() {
  if (impl_->synth && impl_->gain) Fluid().fluid_synth_set_gain(impl_->synth, *impl_->gain);
}
void Synth::ApplyReverb() {
  if (!impl_->synth || !impl_->reverb) return;
  const double level = *impl_->reverb;
  Fluid().fluid_synth_reverb_on(impl_->synth, -1, level > 0);
  if (level > 0) Fluid().fluid_synth_set_reverb_group_level(impl_->synth, -1, level);
}
void Synth::ApplyChorus() {
  if (!impl_->synth || !impl_->chorus) return;
  const double level = *impl_->chorus;
  Fluid().fluid_synth_chorus_on(impl_->synth, -1, level > 0);
  if (level > 0) Fluid().fluid_synth_set_chorus_group_level(impl_->synth, -1, level);
}

void Synth::Process(int frames, Block& block) {
  std::array<float*, kMidiChannels * 2> dry;
  std::array<float*, 4> fx;
  for (size_t i = 0; i < dry.size(); ++i) {
    block.dry[i].fill(0.0f);  // fluid_synth_process adds into its buffers
    dry[i] = block.dry[i].data();
  }
  for (size_t i = 0; i < fx.size(); ++i) {
    block.fx[i].fill(0.0f);
    fx[i] = block.fx[i].data();
  }
  if (!impl_->synth) return;  // silence
  Fluid().fluid_synth_process(impl_->synth, frames, static_cast<int>(fx.size()), fx.data(),
                              static_cast<int>(dry.size()), dry.data());
}

int Synth::ActiveVoices() const {
  return impl_->synth ? Fluid().fluid_synth_get_active_voice_count(impl_->synth) : 0;
}

void Synth::ReleasingKeys(std::array<std::bitset<128>, kMidiChannels>& keys) const {
  for (auto& k : keys) k.reset();
  if (ActiveVoices() == 0) return;
  constexpr int kMaxVoices = 512;
  std::array<fluid_voice_t*, kMaxVoices> voices{};
  Fluid().fluid_synth_get_voicelist(impl_->synth, voices.data(), kMaxVoices, -1);
  for (fluid_voice_t* v : voices) {
    if (!v) break;
    if (!Fluid().fluid_voice_is_playing(v) || Fluid().fluid_voice_is_on(v)) continue;
    const int ch = Fluid().fluid_voice_get_channel(v);
    const int key = Fluid().fluid_voice_get_key(v);
    if (ch >= 0 && ch < kMidiChannels && key >= 0 && key < 128) keys[ch].set(key);
  }
}

}  // namespace kavo::midi
