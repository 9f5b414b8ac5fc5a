// The launcher's options: from the command line and from the settings file
// ($XDG_CONFIG_HOME/kavo/kavo.conf); the command line wins, setting by setting.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// --audio-latency: what the window adds to the output latency it measures, or "off".
struct AudioLatencySetting {
  bool correct = true;  // off: the play display shows the state as rendered
  int offset_ms = 0;    // -1000 to 1000
};

struct LauncherOptions {
  bool help = false;
  bool version = false;
  bool verbose = false;  // the libraries' own messages too
  bool headless = false;
  bool real_time = false;  // --real-time: a headless run on the wall clock
  bool no_resume = false;  // --no-resume: default settings, and no return to the last place
  std::optional<std::string> config_file;  // --config: read this settings file instead
  std::optional<std::string> program_dir;
  // Drive letter (upper case) -> host directory; an empty directory is a drive that is not
  // ready.
  std::map<char, std::string> drives;
  std::optional<std::string> script_text;
  std::optional<std::string> script_file;
  std::optional<std::string> wav_file;
  // --video FILE (.mp4, .mkv, .webm): the run as a video file; it runs headless. Its length
  // (empty: until the music is over), zoom (default 2) and 60 pictures a second instead of the
  // display's own rate.
  std::optional<std::string> video_file;
  std::optional<uint64_t> video_length_ns;
  std::optional<int> video_scale;
  bool video_sixty_fps = false;
  std::optional<int> scale;  // default: the largest that fits the desktop
  std::optional<bool> aspect;
  std::optional<bool> fullscreen;
  std::optional<std::string> audio_device;  // "none": no sound
  std::optional<AudioLatencySetting> audio_latency;
  // --frame-log: the window writes every picture it shows there, with the time it showed it.
  std::optional<std::string> frame_log;
  // PC key name (as the window's key map names it) -> PC-98 key name, "NONE" to unmap.
  std::map<std::string, std::string> keys;
  std::optional<double> test_tone_hz;
  std::optional<int> resident_memory_kb;  // a resident memory service of this many KiB
  std::optional<std::string> soundfont;   // the MIDI driver's soundfont; default: Debian's best
  std::optional<uint32_t> shuffle_seed;   // the shuffle play mode's order; default: random
  // Where to start: one directory, or music files to play (one, or several as the play list).
  std::vector<std::string> paths;
  // --check-module FILE [--driver midi|none] [--song FILE]: check a driver module and exit.
  std::optional<std::string> check_module;
  std::optional<std::string> check_driver;  // "midi" (default) or "none"
  std::optional<std::string> check_song;
};

struct ParsedOptions {
  LauncherOptions options;
  std::string error;  // empty when everything parsed
  bool ok() const { return error.empty(); }
};

ParsedOptions ParseCommandLine(const std::vector<std::string>& args);
// The settings file's text: "name = value" lines, '#' comments; names as the long options
// without their dashes ("scale = 3", "drive = C=/music", "key Right Alt = XFER").
ParsedOptions ParseSettings(std::string_view text, const std::string& file_name);
// Settings under command-line options: each setting the command line gives replaces the
// file's; drives and keys are replaced letter by letter and key by key.
LauncherOptions MergeOptions(const LauncherOptions& settings, const LauncherOptions& command);

// $XDG_CONFIG_HOME/kavo/kavo.conf, or ~/.config/kavo/kavo.conf; empty without either variable.
std::string DefaultSettingsPath();

std::string HelpText();
// Without the libraries' versions, which the launcher adds.
std::string VersionLine();

}  // namespace kavo
