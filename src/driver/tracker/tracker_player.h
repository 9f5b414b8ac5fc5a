// The tracker back end: MOD, S3M, XM, IT, MPTM and the other module formats that libopenmpt
// reads and plays. The keyboards follow the pattern data as it is played: a note sounds from
// its row until a note-off or fade (then it is listed as fading), a note cut, the channel's next
// note, or the channel falling silent by its VU. This is the only file that includes
// libopenmpt's headers (in its .cpp).
#pragma once

#include "driver/backend.h"
#include "driver/load_error.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::tracker {

// Host file extensions (lower case) of the module formats the driver lists and plays; the
// module's own extension list names the same formats.
inline constexpr std::array<std::string_view, 19> kModuleExtensions = {
    "mod", "s3m", "xm",  "it",  "mptm", "mtm", "669", "stm", "ult", "med",
    "okt", "far", "ptm", "amf", "dbm",  "mdl", "psm", "dsm", "umx"};

// The module's title as stored (control characters dropped), nullopt when it cannot be opened.
std::optional<std::string> ModuleTitle(std::span<const uint8_t> file);
// The same, read from the header where its format keeps the title in plain ASCII (MOD, S3M, XM,
// IT), else by ModuleTitle.
std::optional<std::string> QuickModuleTitle(std::span<const uint8_t> file);

class Player : public Backend {
 public:
  // Below this VU a channel counts as silent: its notes end.
  static constexpr float kSilentVu = 0.004f;
  // Frames rendered between two looks at the pattern position (2.7 ms at 48 kHz).
  static constexpr size_t kStepFrames = 128;

  Player();
  ~Player() override;

 protected:
  // kBrokenModule (the music before goes on) when the module cannot be opened.
  LoadError Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) override;
  bool HasSong() const override { return !file_.empty(); }
  LoadError Rewind(int index) override;
  void RenderSpan(int16_t* out, size_t frames) override;
  void MetersFall(size_t frames) override;
  bool AtRest() const override;
  void Silence() override;
  void Unload() override;
  void MuteChannel(int channel, bool muted) override;
  void SpeedChanged() override;
  int Channels() const override;
  void ReadChannel(int channel, ChannelState& out) const override;
  void Report(PlayerStatus& status) const override;
  std::vector<InfoText> InfoLines() const override;

 private:
  struct Module;
  void RenderSteps(int16_t* out, size_t frames);
  void ReadRow();
  void FollowLevels();
  void ApplyMutes();

  std::vector<uint8_t> file_;
  std::unique_ptr<Module> module_;
  std::array<ChannelState, kMaxChannels> channels_{};
  std::array<uint8_t, kMaxChannels> held_{};  // the key held on each channel + 1, 0 none
  std::vector<std::string> instrument_names_;
  std::vector<InfoText> info_;
  bool loops_ = false;  // the module jumps back: it loops as the fade setting says
  bool fresh_ = false;  // the module is as opened, at its start
  int order_ = -1;
  int row_ = -1;
  uint64_t position_frames_ = 0;
  std::array<int16_t, kStepFrames * 4> quad_{};  // front left, front right, rear left, rear right
};

}  // namespace kavo::tracker
