/*
 * Runs the play state shared by the format families: a start, a stop, a fade or a song's end
 * changes the transport here, and the family's hooks do the sounding part. Public controls take
 * the mutex and then call the Locked helpers, which need it already held because std::mutex cannot
 * be taken twice by one thread. During a render the family reports back through Looped, SongEnded,
 * TailRendered and EndFadeIfSilent, and the outcome waits in finished_ until TakeFinished collects
 * it.
 */
#include "driver/backend.h"

#include "driver/config_items.h"

#include <cassert>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavo {
namespace {

// Bit i of the result is set when velocity[first + i] is not 0, for 64 keys (sixteen at a time
// with SSE2: asked for every channel shown, every frame).
uint64_t HeldBits(const std::array<uint8_t, 128>& velocity, size_t first) {
  uint64_t bits = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (size_t i = 0; i < 64; i += 16) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(velocity.data() + first + i));
    // The compare marks the silent keys, so the mask is inverted; cutting it to 16 bits keeps the
    // inverted upper half out of the next groups. With only velocity[first + 17] set, the group at
    // i = 16 gives silent = FFFDh, inverted to 2, which shifts to bit 17.
    const auto silent = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    bits |= uint64_t{~silent & 0xFFFFu} << i;
  }
#else
  for (size_t i = 0; i < 64; ++i) bits |= uint64_t{velocity[first + i] != 0} << i;
#endif
  return bits;
}

}  // namespace

std::bitset<128> ChannelState::held() const {
  return std::bitset<128>(HeldBits(velocity, 64)) << 64 | std::bitset<128>(HeldBits(velocity, 0));
}

LoadError Backend::Load(std::span<const uint8_t> file) {
  // The lock starts out not taken so that Open can parse while rendering goes on. It comes back
  // held and stays so through StartLocked, so no render falls between placing the file and
  // rewinding its first song.
  std::unique_lock lock(mutex_, std::defer_lock);
  const LoadError error = Open(file, lock);
  if (error != LoadError::kNone) {
    assert(!lock.owns_lock());
    return error;
  }
  assert(lock.owns_lock());
  Changed();  // the file is in place even where its first song cannot start
  return StartLocked(0);
}

int Backend::song_count() const {
  std::lock_guard lock(mutex_);
  return SongCount();
}

LoadError Backend::StartSong(int index) {
  std::lock_guard lock(mutex_);
  return StartLocked(index);
}

int Backend::song() const {
  std::lock_guard lock(mutex_);
  return song_;
}

void Backend::Restart() {
  std::lock_guard lock(mutex_);
  if (HasSong()) StartLocked(song_);
}

LoadError Backend::StartLocked(int index) {
  // Refused before anything is touched, so a bad index leaves the current song playing.
  if (!HasSong() || index < 0 || index >= SongCount()) return LoadError::kNoSuchSong;
  if (const LoadError error = Rewind(index); error != LoadError::kNone) {
    transport_.state = PlayState::kStopped;
    Changed();
    return error;
  }
  // A fresh transport drops pause, fast forward and any fade, and brings the gain back to 1. Mutes
  // are kept outside it and survive.
  transport_ = {};
  transport_.state = PlayState::kPlaying;
  song_ = index;
  loop_count_ = 0;
  ++starts_;
  tail_frames_ = 0;
  finished_ = false;
  peaks_.fill(0);
  Changed();
  return LoadError::kNone;
}

void Backend::StopLocked() {
  transport_.state = PlayState::kStopped;
  transport_.paused = false;
  transport_.fading = false;
  tail_frames_ = 0;
  // Clearing this also discards a finish not yet collected, so a stopped song is not reported as
  // finished.
  finished_ = false;
  Silence();
  Changed();
}

void Backend::Stop() {
  std::lock_guard lock(mutex_);
  StopLocked();
}

void Backend::Eject() {
  std::lock_guard lock(mutex_);
  StopLocked();
  Unload();
  Changed();
}

void Backend::SetPaused(bool paused) {
  std::lock_guard lock(mutex_);
  if (transport_.state == PlayState::kPlaying) transport_.paused = paused;
  Changed();
}

void Backend::TogglePause() {
  std::lock_guard lock(mutex_);
  if (transport_.state == PlayState::kPlaying) transport_.paused = !transport_.paused;
  Changed();
}

void Backend::FadeOutLocked(double seconds) {
  if (transport_.state != PlayState::kPlaying || transport_.fading) return;
  transport_.fading = true;
  // The step is the gain lost per frame: 6 seconds is 288,000 frames, about 0.0000035 each. The
  // lower bound of one frame avoids dividing by zero, and a length of 0 fades out in a single
  // frame.
  transport_.fade_step = static_cast<float>(1.0 / std::max(seconds * kRateHz, 1.0));
  Changed();
}

void Backend::FadeOut(double seconds) {
  std::lock_guard lock(mutex_);
  FadeOutLocked(seconds);
}

void Backend::SetFastForwardLocked(bool on) {
  transport_.fast_forward = on;
  SpeedChanged();
  Changed();
}

void Backend::SetFastForward(bool on) {
  std::lock_guard lock(mutex_);
  SetFastForwardLocked(on);
}

void Backend::ToggleFastForward() {
  std::lock_guard lock(mutex_);
  SetFastForwardLocked(!transport_.fast_forward);
}

void Backend::SetMutedLocked(int channel, bool muted) {
  // An unchanged mute reaches neither the family nor the change count, so Solo costs work only for
  // channels that really switch.
  if (muted_[channel] == muted) return;
  muted_[channel] = muted;
  MuteChannel(channel, muted);
  Changed();
}

void Backend::SetMuted(int channel, bool muted) {
  // The limit is const, so it can be checked before locking.
  if (channel < 0 || channel >= channel_limit_) return;
  std::lock_guard lock(mutex_);
  SetMutedLocked(channel, muted);
}

void Backend::ToggleMuted(int channel) {
  if (channel < 0 || channel >= channel_limit_) return;
  std::lock_guard lock(mutex_);
  SetMutedLocked(channel, !muted_[channel]);
}

void Backend::Solo(int channel) {
  if (channel < 0 || channel >= channel_limit_) return;
  std::lock_guard lock(mutex_);
  for (int ch = 0; ch < channel_limit_; ++ch) SetMutedLocked(ch, ch != channel);
}

void Backend::SetSettings(const PlayerSettings& s) {
  std::lock_guard lock(mutex_);
  const PlayerSettings before = settings_;
  settings_ = s;
  // Each setting within the range its configuration item offers.
  for (const ConfigItemSpec& item : kConfigItemTable) {
    if (item.target != ConfigTarget::kSetting) continue;
    settings_.*item.field = std::clamp(settings_.*item.field, item.min, item.max);
  }
  // Called after the clamping, so the hook compares the old settings with values already in range.
  SettingsChanged(before);
  Changed();
}

PlayerSettings Backend::settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

void Backend::Render(int16_t* out, size_t frames) {
  std::lock_guard lock(mutex_);
  if (transport_.paused) {
    // A pause holds the song where it is: it resumes as it was.
    std::fill(out, out + frames * 2, int16_t{0});
    MetersFall(frames);
    Changed();
    return;
  }
  // AtRest is asked last, once no tail or fade is left. Returning without Changed keeps the change
  // count still, so a reader can skip an idle back end; a family that keeps the default AtRest
  // goes on rendering.
  if (transport_.state == PlayState::kStopped && tail_frames_ == 0 && !transport_.fading &&
      AtRest()) {
    std::fill(out, out + frames * 2, int16_t{0});
    return;
  }
  RenderSpan(out, frames);
  Changed();
}

void Backend::Looped() {
  ++loop_count_;
  // With loops_before_fade at 2 and no override by the family, the second call starts the fade.
  // Later calls while it runs do nothing, as FadeOutLocked ignores a fade under way.
  if (settings_.FadeDue(loop_count_, PassesBeforeFade(settings_.loops_before_fade))) {
    FadeOutLocked(kAutoFadeSeconds);
  }
}

void Backend::SongEnded(uint64_t tail_frames) {
  transport_.state = PlayState::kStopped;
  tail_frames_ = tail_frames;
  // Without a tail the song has finished at once; otherwise TailRendered sets the flag when the
  // last tail frame has gone by.
  if (tail_frames == 0) finished_ = true;
}

void Backend::TailRendered(uint64_t frames) {
  // Without this return, each later render while stopped would set finished_ again after
  // TakeFinished had cleared it.
  if (tail_frames_ == 0) return;
  // The minimum stops the unsigned count from wrapping: a tail of 600 frames in steps of 256 goes
  // 344, 88, 0.
  tail_frames_ -= std::min(tail_frames_, frames);
  finished_ = tail_frames_ == 0;
}

bool Backend::EndFadeIfSilent() {
  if (!transport_.fading || transport_.fade_gain > 0.0f) return false;
  // Clearing the flag makes the next call return false, so one fade ends the music once. The gain
  // stays at 0 until StartLocked replaces the transport.
  transport_.fading = false;
  transport_.state = PlayState::kStopped;
  tail_frames_ = 0;
  finished_ = true;
  // The music has stopped; silence stays until the next start.
  Silence();
  return true;
}

PlayerStatus Backend::status() const {
  std::lock_guard lock(mutex_);
  PlayerStatus s;
  s.state = transport_.state;
  s.paused = transport_.paused;
  s.fading = transport_.fading;
  s.fast_forward = transport_.fast_forward;
  s.loop_count = loop_count_;
  s.start_count = starts_;
  // The family fills in its part under the same lock, so position and play state belong to one
  // moment.
  Report(s);
  return s;
}

bool Backend::TakeFinished() {
  std::lock_guard lock(mutex_);
  return std::exchange(finished_, false);
}

int Backend::channel_count() const {
  std::lock_guard lock(mutex_);
  return Channels();
}

ShortText<Backend::kLabelChars> Backend::channel_label(int channel) const {
  ShortText<kLabelChars> label;
  std::lock_guard lock(mutex_);
  // The text is copied into the result while the lock is held, so the caller does not depend on
  // the family's storage.
  if (channel >= 0 && channel < Channels()) label = ChannelLabel(channel);
  return label;
}

ChannelState Backend::channel(int channel) const {
  ChannelState c;
  std::lock_guard lock(mutex_);
  if (channel >= 0 && channel < channel_limit_) {
    ReadChannel(channel, c);
    c.muted = muted_[channel];
  }
  return c;
}

void Backend::CopyChannels(std::span<ChannelState> out) const {
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < out.size(); ++i) {
    const int ch = static_cast<int>(i);
    if (ch < channel_limit_) {
      // The hook writes into the caller's record, which may still hold an earlier state, so it has
      // to set every field it reports. The mute comes after it, from the base's own flags.
      ReadChannel(ch, out[i]);
      out[i].muted = muted_[ch];
    } else {
      out[i] = {};
    }
  }
}

std::array<uint8_t, kMaxChannels> Backend::TakeNoteOnPeaks() {
  std::lock_guard lock(mutex_);
  // Reading and clearing under one lock means a peak noted by a render lands in this call or the
  // next, and is not lost between them.
  return std::exchange(peaks_, {});
}

std::vector<InfoText> Backend::Info() const {
  std::lock_guard lock(mutex_);
  return InfoLines();
}

}  // namespace kavo
