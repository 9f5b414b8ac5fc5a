// The AdLib back end: AdPlug's player for the song writes the OPL registers through WatchedOpl,
// which renders them with AdPlug's Nuked OPL3 emulator at 48 kHz stereo. One track per OPL
// channel (9 for an OPL2 song, 18 for an OPL3 one) and the five drums where the song uses rhythm
// mode; each song is played ahead at load, without sound, to learn which, and where it ends
// (update() returning false) and whether it goes on from a loop after.
#pragma once

#include "driver/adlib/watched_opl.h"
#include "driver/backend.h"
#include "driver/backend_abilities.h"
#include "driver/chip_track.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class CPlayer;

namespace kavo::adlib {

class SongFiles;
using sound::OplState;

class Player : public Backend, public NamedFileReader {
 public:
  // The frames the last notes of a song that does not loop are given to die away.
  static constexpr uint64_t kTailFrames = kRateHz / 2;
  static constexpr size_t kStepFrames = 256;  // between two looks at the channels
  // How far a song is played ahead at load, and how long after its end a note must start for it
  // to count as looping.
  static constexpr double kScanSeconds = 600.0, kLoopWaitSeconds = 30.0;

  Player();
  ~Player() override;
  void SetSource(std::string_view dos_path, DriverFiles* files) override;

 protected:
  LoadError Open(std::span<const uint8_t> file, std::unique_lock<std::mutex>& lock) override;
  bool HasSong() const override { return player_ != nullptr; }
  int SongCount() const override;
  LoadError Rewind(int index) override;
  void RenderSpan(int16_t* out, size_t frames) override;
  void MetersFall(size_t frames) override;
  bool AtRest() const override;
  void Silence() override;
  void Unload() override;
  void MuteChannel(int channel, bool muted) override;
  int Channels() const override { return static_cast<int>(tracks_.size()); }
  void ReadChannel(int channel, ChannelState& out) const override;
  std::string_view ChannelLabel(int channel) const override;
  void Report(PlayerStatus& status) const override;
  std::vector<InfoText> InfoLines() const override;

 private:
  // What playing a song ahead tells.
  struct Scan {
    bool done = false;
    uint64_t end_tick = 0;    // the tick whose update() first returned false; 0: no end found
    uint64_t loop_ticks = 0;  // ticks between two ends after it, as it loops
    uint64_t length_frames = 0;
    bool loops = false;
    bool opl3 = false, rhythm = false;
  };
  static Scan ScanSong(CPlayer& player, WatchedOpl& opl, int index);
  static std::vector<int> TracksOf(const std::vector<Scan>& scans);
  // Advances the song by frames into pcm (stereo), calling update() at its ticks.
  void PlayFrames(int16_t* pcm, size_t frames);
  void Tick();
  void NoteKeyOns();
  double TickFrames() const;
  // The tracks hold an OPL3's channels.
  bool Opl3() const {
    return tracks_.size() > OplState::kOpl2Channels &&
           tracks_[OplState::kOpl2Channels] < OplState::kMelodicChannels;
  }

  std::string source_name_;
  DriverFiles* source_files_ = nullptr;
  std::string source_dir_;

  std::vector<uint8_t> bytes_;
  std::unique_ptr<SongFiles> files_;
  std::unique_ptr<WatchedOpl> opl_;
  std::unique_ptr<CPlayer> player_;
  std::vector<Scan> scans_;
  std::vector<int> tracks_;
  int song_index_ = 0;

  uint64_t tick_ = 0;      // update() calls since the song started
  uint64_t next_end_ = 0;  // the tick of the next pass's end; 0 for none
  double to_tick_ = 0.0;   // frames left before the next update()
  uint64_t position_ = 0;  // song frames since the start
  bool ended_ = false;
  uint64_t tail_left_ = 0;
  float meter_scale_ = 1.0f;
  ChipTrackMarks marks_;
  std::vector<int16_t> pcm_;
};

}  // namespace kavo::adlib
