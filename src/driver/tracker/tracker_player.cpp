#include "driver/tracker/tracker_player.h"

#include "driver/tracker/tracker_extent.h"

#include <libopenmpt/libopenmpt.hpp>
#include <libopenmpt/libopenmpt_ext.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <sstream>

namespace kavo::tracker {
namespace {

// libopenmpt's pattern cell values: notes 1 to 120 (61 is C-5, a sample's base pitch), and
// the three special notes.
constexpr uint8_t kLastNote = 120;
constexpr uint8_t kNoteFade = 253;
constexpr uint8_t kNoteCut = 254;
constexpr uint8_t kNoteOff = 255;
// Its volume-column command "set volume" and its effect "set volume" (MOD Cxx, XM Cxx).
constexpr uint8_t kVolumeColumnVolume = 1;
constexpr uint8_t kEffectVolume = 13;
// Its effect "position jump" (MOD, XM and S3M/IT Bxx): play on from the order given.
constexpr uint8_t kEffectPositionJump = 12;
constexpr uint8_t kFullVolume = 64;
// A channel's VU is about 1 for a full-scale sample; the mix of a module's channels is far
// quieter, so the level is scaled to the loudness the meters expect of one MIDI channel.
constexpr float kVuToLevel = 0.125f;
constexpr float kLevelFallSeconds = 0.25f;
constexpr float kGainAt100Percent = 1.0f;

int16_t ToSample(float v) { return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f)); }

// A module text, control characters dropped. libopenmpt gives texts in UTF-8, decoded from the
// tracker's code page; the service converts them to Shift-JIS as it does every title.
std::string TextOf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A status line draws every byte as a one-byte glyph: only printable ASCII is kept there, and
// any other character (in UTF-8) becomes one '?'.
std::string Printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F)
      out.push_back(c);
    else if (b >= 0xC0)
      out.push_back('?');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(TextOf(line));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// A module loops where its author put a jump back: a position jump in a played pattern to its
// own order or an earlier one. One that runs off the end of its order list plays once.
bool JumpsBack(const openmpt::module& m) {
  const int patterns = m.get_num_patterns();
  const int channels = m.get_num_channels();
  for (int order = 0; order < m.get_num_orders(); ++order) {
    const int pattern = m.get_order_pattern(order);
    if (pattern < 0 || pattern >= patterns) continue;  // a skip or end marker
    for (int row = 0; row < m.get_pattern_num_rows(pattern); ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        if (m.get_pattern_row_channel_command(pattern, row, ch, openmpt::module::command_effect) ==
                kEffectPositionJump &&
            m.get_pattern_row_channel_command(pattern, row, ch,
                                              openmpt::module::command_parameter) <= order) {
          return true;
        }
      }
    }
  }
  return false;
}

}  // namespace

struct Player::Module {
  // No dither: the library seeds it at random, and the same module must render the same samples
  // (headless runs and their tests are exact).
  explicit Module(std::span<const uint8_t> file)
      : m(file.data(), file.size(), log, {{"play.at_end", "continue"}, {"dither", "0"}}) {
    interactive =
        static_cast<openmpt::ext::interactive*>(m.get_interface(openmpt::ext::interactive_id));
    interactive2 =
        static_cast<openmpt::ext::interactive2*>(m.get_interface(openmpt::ext::interactive2_id));
    // One play-through per read run: the end of the song comes back as a short read, after
    // which reads go on from the song's restart position.
    m.set_repeat_count(0);
  }
  std::ostream log{nullptr};  // a driver stays quiet: libopenmpt's messages go nowhere
  openmpt::module_ext m;
  openmpt::ext::interactive* interactive = nullptr;
  openmpt::ext::interactive2* interactive2 = nullptr;
};

std::optional<std::string> ModuleTitle(std::span<const uint8_t> file) {
  try {
    std::ostream quiet(nullptr);
    openmpt::module m(file.data(), file.size(), quiet,
                      {{"load.skip_samples", "1"}, {"load.skip_plugins", "1"}});
    return TextOf(m.get_metadata("title"));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// A title field of a module header: printable ASCII, then NULs or spaces to the field's end.
// Anything else (a tracker's code page, bytes after the NUL) is left to libopenmpt to decode.
std::optional<std::string> AsciiField(std::span<const uint8_t> field) {
  std::string text;
  bool ended = false;
  for (const uint8_t c : field) {
    if (c == 0) {
      ended = true;
    } else if (ended || c < 0x20 || c > 0x7E) {
      return std::nullopt;
    } else {
      text.push_back(static_cast<char>(c));
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool Has(std::span<const uint8_t> file, size_t at, std::string_view magic) {
  return file.size() >= at + magic.size() &&
         std::equal(magic.begin(), magic.end(), file.begin() + static_cast<ptrdiff_t>(at));
}

// The title field of a MOD (20 bytes at 0; "M.K." and the like at 1080), S3M (28 at 0, "SCRM" at
// 44), XM (20 at 17) or IT (26 at 4) header, when it is plain ASCII.
std::optional<std::string> HeaderTitle(std::span<const uint8_t> file) {
  struct Field {
    size_t magic_at;
    std::string_view magic;
    size_t at, size;
  };
  static constexpr Field kFields[] = {{0, "Extended Module: ", 17, 20},
                                      {0, "IMPM", 4, 26},
                                      {44, "SCRM", 0, 28},
                                      {1080, "M.K.", 0, 20},
                                      {1080, "M!K!", 0, 20}};
  for (const Field& f : kFields) {
    if (Has(file, f.magic_at, f.magic) && file.size() >= f.at + f.size) {
      return AsciiField(file.subspan(f.at, f.size));
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> QuickModuleTitle(std::span<const uint8_t> file) {
  if (auto title = HeaderTitle(file)) return title;
  return ModuleTitle(file);
}

Player::Player() : Backend(Family::kTracker, kMaxChannels) {}
Player::~Player() = default;

LoadError Player::Rewind(int) {
  if (!fresh_) {
    try {
      // The file opened before, so it opens again; a fresh module starts from its first order.
      module_ = std::make_unique<Module>(file_);
    } catch (const std::exception&) {
      module_.reset();
      return LoadError::kBrokenModule;
    }
  }
  fresh_ = false;
  channels_ = {};
  for (ChannelState& c : channels_) c.volume = kFullVolume;
  held_.fill(0);
  order_ = -1;
  row_ = -1;
  position_frames_ = 0;
  ApplyMutes();
  return LoadError::kNone;
}

LoadError Player::Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) {
  if (IsCutShort(file)) return LoadError::kBrokenModule;
  std::unique_ptr<Module> opened;
  try {
    opened = std::make_unique<Module>(file);
  } catch (const std::exception&) {
    return LoadError::kBrokenModule;
  }
  openmpt::module& m = opened->m;
  std::vector<std::string> names =
      m.get_num_instruments() > 0 ? m.get_instrument_names() : m.get_sample_names();
  for (std::string& n : names) n = Printable(n);
  std::vector<InfoText> info;
  info.push_back({"Title  :", TextOf(m.get_metadata("title"))});
  // A length as libopenmpt estimates it, kept within what the line shows (999:59).
  const auto seconds =
      static_cast<unsigned>(std::clamp(m.get_duration_seconds(), 0.0, 999.0 * 60 + 59));
  char text[160];
  std::snprintf(text, sizeof text, "%s, %d channels, %d patterns, %d %s, %u:%02u",
                Printable(m.get_metadata("type_long")).c_str(), m.get_num_channels(),
                m.get_num_patterns(), static_cast<int>(names.size()),
                m.get_num_instruments() > 0 ? "instruments" : "samples",
                std::min(seconds / 60, 999u), seconds % 60);
  info.push_back({"Format :", text});
  info.push_back({"Tracker:", TextOf(m.get_metadata("tracker"))});
  // The song message; libopenmpt gives the instrument and sample names where there is none.
  for (const std::string& line : Lines(m.get_metadata("message")))
    info.push_back({"Text   :", line});

  const bool loops = JumpsBack(m);
  lock.lock();
  file_.assign(file.begin(), file.end());
  loops_ = loops;
  instrument_names_ = std::move(names);
  info_ = std::move(info);
  module_ = std::move(opened);
  fresh_ = true;
  return LoadError::kNone;
}

void Player::ApplyMutes() {
  if (!module_ || !module_->interactive) return;
  const int n = std::min(module_->m.get_num_channels(), kMaxChannels);
  for (int ch = 0; ch < n; ++ch) {
    module_->interactive->set_channel_mute_status(ch, muted(ch));
  }
}

void Player::Silence() {
  held_.fill(0);
  for (ChannelState& c : channels_) {
    c.velocity.fill(0);
    c.releasing.reset();
  }
}

void Player::Unload() {
  module_.reset();
  file_.clear();
  info_.clear();
}

void Player::SpeedChanged() {
  if (module_) {
    module_->m.ctl_set_floatingpoint("play.tempo_factor",
                                     transport_.fast_forward ? kFastForwardSpeed : 1.0);
  }
}

void Player::MuteChannel(int channel, bool muted) {
  if (muted) {
    held_[channel] = 0;
    channels_[channel].velocity.fill(0);
    channels_[channel].releasing.reset();
  }
  if (module_ && module_->interactive && channel < module_->m.get_num_channels()) {
    module_->interactive->set_channel_mute_status(channel, muted);
  }
}

void Player::ReadRow() {
  openmpt::module& m = module_->m;
  const int order = m.get_current_order();
  const int row = m.get_current_row();
  if (order == order_ && row == row_) return;
  order_ = order;
  row_ = row;
  const int pattern = m.get_current_pattern();
  const int n = std::min(m.get_num_channels(), kMaxChannels);
  for (int ch = 0; ch < n; ++ch) {
    ChannelState& c = channels_[ch];
    const auto cmd = [&](int which) {
      return m.get_pattern_row_channel_command(pattern, row, ch, which);
    };
    const uint8_t note = cmd(openmpt::module::command_note);
    const uint8_t instrument = cmd(openmpt::module::command_instrument);
    const uint8_t volume_command = cmd(openmpt::module::command_volumeffect);
    const uint8_t effect = cmd(openmpt::module::command_effect);
    c.cell = Printable(m.format_pattern_row_channel(pattern, row, ch, 0, true));
    if (effect != 0) {
      c.effect = Printable(
          m.format_pattern_row_channel_command(pattern, row, ch, openmpt::module::command_effect) +
          m.format_pattern_row_channel_command(pattern, row, ch,
                                               openmpt::module::command_parameter));
    } else {
      c.effect = "...";
    }
    if (instrument > 0) {
      c.used = true;
      c.program = instrument;
      c.instrument_name =
          instrument <= instrument_names_.size() ? instrument_names_[instrument - 1] : "";
      if (note >= 1 && note <= kLastNote) c.volume = kFullVolume;
    }
    if (volume_command == kVolumeColumnVolume) {
      c.volume = std::min(cmd(openmpt::module::command_volume), kFullVolume);
    }
    if (effect == kEffectVolume) {
      c.volume = std::min(cmd(openmpt::module::command_parameter), kFullVolume);
    }
    if (note >= 1 && note <= kLastNote) {
      c.used = true;
      c.velocity.fill(0);
      c.releasing.reset();
      held_[ch] = 0;
      if (muted(ch)) continue;
      const int key = note - 1;
      const auto velocity = static_cast<uint8_t>(std::max(1, c.volume * 127 / kFullVolume));
      c.velocity[key] = velocity;
      held_[ch] = static_cast<uint8_t>(key + 1);
      NoteOnPeak(ch, velocity);
    } else if ((note == kNoteOff || note == kNoteFade) && held_[ch]) {
      c.velocity[held_[ch] - 1] = 0;
      c.releasing.set(held_[ch] - 1);
      held_[ch] = 0;
    } else if (note == kNoteCut) {
      c.velocity.fill(0);
      c.releasing.reset();
      held_[ch] = 0;
    }
  }
}

void Player::FollowLevels() {
  openmpt::module& m = module_->m;
  const int n = std::min(m.get_num_channels(), kMaxChannels);
  const float fall = std::exp(-static_cast<float>(kStepFrames) / (kLevelFallSeconds * kRateHz));
  const float gain = transport_.fade_gain * static_cast<float>(settings_.volume_percent) / 100.0f;
  for (int ch = 0; ch < n; ++ch) {
    ChannelState& c = channels_[ch];
    const float vu = muted(ch) ? 0.0f : m.get_current_channel_vu_mono(ch);
    c.level = std::max(vu * kVuToLevel * gain, Fallen(c.level, fall));
    if (vu < kSilentVu) {
      // Fallen silent: whatever the pattern said, nothing sounds on this channel now.
      c.velocity.fill(0);
      c.releasing.reset();
      held_[ch] = 0;
    }
    if (module_->interactive2) {
      const double p = std::clamp(module_->interactive2->get_channel_panning(ch), -1.0, 1.0);
      c.pan = static_cast<uint8_t>(std::lround((p + 1.0) * 63.5));
    }
  }
}

void Player::MetersFall(size_t frames) {
  const float fall = std::exp(-static_cast<float>(frames) / (kLevelFallSeconds * kRateHz));
  for (ChannelState& c : channels_) c.level = Fallen(c.level, fall);
}

bool Player::AtRest() const {
  // Stopped, a render only lets the meters fall.
  return std::all_of(channels_.begin(), channels_.end(),
                     [](const ChannelState& c) { return c.level == 0.0f; });
}

void Player::RenderSpan(int16_t* out, size_t frames) {
  std::fill(out, out + frames * 2, int16_t{0});
  if (!module_ || !transport_.running()) {
    // Nothing advances; the meters fall back.
    MetersFall(frames);
    return;
  }
  try {
    RenderSteps(out, frames);
  } catch (const std::exception&) {
    // A module that libopenmpt cannot go on with ends; the driver carries on.
    SongEnded(0);
  }
  if (transport_.state != PlayState::kPlaying) Silence();
}

void Player::RenderSteps(int16_t* out, size_t frames) {
  openmpt::module& m = module_->m;
  const float volume = kGainAt100Percent * static_cast<float>(settings_.volume_percent) / 100.0f;
  size_t done = 0;
  while (done < frames && transport_.state == PlayState::kPlaying) {
    const size_t n = std::min(frames - done, kStepFrames);
    int16_t* o = out + done * 2;
    // Four channels, folded to two: libopenmpt renders a surround channel (IT's channel panning
    // 100, the S91 effect) into stereo with its right side inverted, which cancels wherever the
    // two sides are mixed (a mono speaker, a mono recording); in quad it goes to the rear pair
    // in phase, and the other channels to the front pair alone.
    int16_t* q = quad_.data();
    size_t got = m.read_interleaved_quad(kRateHz, n, q);
    if (got < n) {
      // The end of a pass: the end of the song, or for one that loops (as the fade setting
      // lets it) the next pass from where the jump back leads.
      size_t more = 0;
      if (loops_ && !settings_.plays_once()) {
        order_ = row_ = -1;
        more = m.read_interleaved_quad(kRateHz, n - got, q + got * 4);
        Looped();
      }
      got += more;
      if (more == 0) SongEnded(0);
    }
    for (size_t i = 0; i < got; ++i) {
      const float g = volume * transport_.NextGain();
      o[2 * i] = ToSample((q[4 * i] + q[4 * i + 2]) * g);
      o[2 * i + 1] = ToSample((q[4 * i + 1] + q[4 * i + 3]) * g);
    }
    position_frames_ += n * transport_.speed();
    ReadRow();
    FollowLevels();
    EndFadeIfSilent();
    done += n;
  }
}

void Player::Report(PlayerStatus& s) const {
  s.loaded = module_ != nullptr;
  s.loops = module_ && loops_;
  s.position_frames = position_frames_;
  if (module_) {
    const openmpt::module& m = module_->m;
    s.order = m.get_current_order();
    s.pattern = m.get_current_pattern();
    s.row = m.get_current_row();
    s.speed = m.get_current_speed();
    s.tempo = std::max(1, m.get_current_tempo());
    s.tempo_us_per_quarter = static_cast<uint32_t>(60'000'000 / s.tempo);
  }
}

int Player::Channels() const {
  return module_ ? std::min(module_->m.get_num_channels(), kMaxChannels) : 0;
}

void Player::ReadChannel(int channel, ChannelState& out) const { out = channels_[channel]; }

std::vector<InfoText> Player::InfoLines() const {
  if (info_.empty()) return {{"Title  :", ""}};
  return info_;
}

}  // namespace kavo::tracker
