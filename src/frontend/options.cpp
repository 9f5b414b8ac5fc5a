#include "frontend/options.h"

#include "driver/config_items.h"
#include "frontend/text_util.h"
#include "frontend/xdg_dirs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace kavo {
namespace {

// 5120x3200 at the most: larger pictures are more than the encoders' levels allow.
constexpr int kMaxVideoScale = 8;
// A day of video at the most.
constexpr uint64_t kMaxVideoLengthNs = 24ull * 3600 * 1'000'000'000;

bool HasVideoExtension(std::string_view path) {
  for (std::string_view ext : {".mp4", ".mkv", ".webm"}) {
    if (path.size() > ext.size() && Lower(path.substr(path.size() - ext.size())) == ext) {
      return true;
    }
  }
  return false;
}

// "90", "2.5", "3:05", "1:02:30", "0:07.25": seconds, with minutes (and hours) before colons.
std::optional<uint64_t> ParseLength(std::string_view text) {
  uint64_t whole = 0;
  size_t at = 0;
  for (int field = 0;; ++field) {
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), n);
    if (ec != std::errc() || field > 2 || (field > 0 && n >= 60) || n > kMaxVideoLengthNs) {
      return std::nullopt;
    }
    whole = whole * 60 + n;
    at = static_cast<size_t>(end - text.data());
    if (at == text.size() || text[at] != ':') break;
    ++at;
  }
  uint64_t ns = whole * 1'000'000'000;
  if (at < text.size()) {
    // A fraction of a second, to the nanosecond.
    if (text[at] != '.' || at + 1 == text.size()) return std::nullopt;
    uint64_t scale = 100'000'000;
    for (++at; at < text.size(); ++at, scale /= 10) {
      if (!std::isdigit(static_cast<unsigned char>(text[at]))) return std::nullopt;
      ns += (text[at] - '0') * scale;
    }
  }
  if (ns == 0 || ns > kMaxVideoLengthNs) return std::nullopt;
  return ns;
}

bool ParseBool(std::string_view value, bool& out) {
  const std::string v = Lower(value);
  if (v == "yes" || v == "on" || v == "true" || v == "1") {
    out = true;
    return true;
  }
  if (v == "no" || v == "off" || v == "false" || v == "0") {
    out = false;
    return true;
  }
  return false;
}

// One setting by its long name. Returns an error or empty.
std::string Apply(LauncherOptions& o, std::string_view name,
                  std::optional<std::string_view> value) {
  std::string error;
  const auto need = [&](std::string& error) {
    if (!value) error = "--" + std::string(name) + " needs a value";
    return value.has_value();
  };
  // An empty name given on purpose is a mistake, not "none": "--config $UNSET_VARIABLE".
  const auto need_file = [&](std::optional<std::string>& out) {
    if (!need(error)) return;
    if (value->empty()) {
      error = "--" + std::string(name) + " needs a file name";
    } else {
      out = std::string(*value);
    }
  };
  if (name == "program-dir") {
    if (need(error)) o.program_dir = std::string(*value);
  } else if (name == "drive") {
    if (!need(error)) return error;
    const std::string_view v = *value;
    if (v.size() < 2 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
      return "--drive needs L=DIR (a drive letter, '=' and a directory): " + Quoted(v);
    }
    o.drives[static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])))] =
        std::string(v.substr(2));
  } else if (name == "script") {
    if (need(error)) o.script_text = std::string(*value);
  } else if (name == "script-file") {
    need_file(o.script_file);
  } else if (name == "wav") {
    need_file(o.wav_file);
  } else if (name == "video") {
    need_file(o.video_file);
    if (o.video_file && !HasVideoExtension(*o.video_file)) {
      return "--video needs a file name ending in .mp4, .mkv or .webm: " + Quoted(*value);
    }
  } else if (name == "video-length") {
    if (!need(error)) return error;
    o.video_length_ns = ParseLength(*value);
    if (!o.video_length_ns) {
      return "--video-length needs seconds or minutes:seconds (\"90\", \"3:05\", \"2.5\"): " +
             Quoted(*value);
    }
  } else if (name == "video-fps") {
    if (!need(error)) return error;
    if (Lower(*value) != "native" && *value != "60") {
      return "--video-fps takes native or 60: " + Quoted(*value);
    }
    o.video_sixty_fps = *value == "60";
  } else if (name == "scale" || name == "video-scale") {
    if (!need(error)) return error;
    const int most = name == "scale" ? 16 : kMaxVideoScale;
    int n = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
    if (ec != std::errc() || end != value->data() + value->size() || n < 1 || n > most) {
      return "--" + std::string(name) + " needs a whole number from 1 to " + std::to_string(most) +
             ": " + Quoted(*value);
    }
    (name == "scale" ? o.scale : o.video_scale) = n;
  } else if (name == "aspect" || name == "fullscreen") {
    bool on = true;
    if (value && !ParseBool(*value, on)) {
      return "--" + std::string(name) + " takes yes or no: " + Quoted(*value);
    }
    (name == "aspect" ? o.aspect : o.fullscreen) = on;
  } else if (name == "audio-device") {
    if (need(error)) o.audio_device = std::string(*value);
  } else if (name == "audio-latency") {
    if (!need(error)) return error;
    AudioLatencySetting setting;
    if (Lower(*value) == "off") {
      setting.correct = false;
    } else {
      const char* first = value->data() + (value->size() > 1 && (*value)[0] == '+' ? 1 : 0);
      const auto [end, ec] =
          std::from_chars(first, value->data() + value->size(), setting.offset_ms);
      if (ec != std::errc() || end != value->data() + value->size() || setting.offset_ms < -1000 ||
          setting.offset_ms > 1000) {
        return "--audio-latency needs milliseconds from -1000 to 1000, or off: " + Quoted(*value);
      }
    }
    o.audio_latency = setting;
  } else if (name == "frame-log") {
    need_file(o.frame_log);
  } else if (name == "key") {
    if (!need(error)) return error;
    const size_t eq = value->rfind('=');
    if (eq == std::string_view::npos || eq == 0 || eq + 1 == value->size()) {
      return "--key needs PCKEY=PC98KEY (\"Right Alt=XFER\"): " + Quoted(*value);
    }
    o.keys[std::string(Trim(value->substr(0, eq)))] = std::string(Trim(value->substr(eq + 1)));
  } else if (name == "test-tone") {
    if (!need(error)) return error;
    char* end = nullptr;
    const std::string text(*value);
    const double hz = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(hz > 0 && hz < 24000)) {
      return "--test-tone needs a frequency in Hz below 24000: " + Quoted(text);
    }
    o.test_tone_hz = hz;
  } else if (name == "resident-memory") {
    if (!need(error)) return error;
    int kb = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), kb);
    if (ec != std::errc() || end != value->data() + value->size() || kb < 1 || kb > 64) {
      return "--resident-memory needs a size in KiB from 1 to 64: " + Quoted(*value);
    }
    o.resident_memory_kb = kb;
  } else if (name == "shuffle-seed") {
    if (!need(error)) return error;
    uint32_t seed = 0;
    const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seed);
    if (ec != std::errc() || end != value->data() + value->size()) {
      return "--shuffle-seed needs a whole number: " + Quoted(*value);
    }
    o.shuffle_seed = seed;
  } else if (name == "soundfont") {
    need_file(o.soundfont);
  } else if (name == "config") {
    need_file(o.config_file);
  } else if (name == "check-module") {
    need_file(o.check_module);
  } else if (name == "driver") {
    if (!need(error)) return error;
    if (*value != "midi" && *value != "none") {
      return "--driver takes midi or none: " + Quoted(*value);
    }
    o.check_driver = std::string(*value);
  } else if (name == "song") {
    need_file(o.check_song);
  } else {
    return "unknown option --" + Printable(name, 60);
  }
  return error;
}

bool IsKnown(std::string_view name) {
  for (std::string_view known :
       {"program-dir", "drive",     "script",       "script-file",  "wav",
        "scale",       "aspect",    "fullscreen",   "audio-device", "audio-latency",
        "frame-log",   "key",       "test-tone",    "soundfont",    "resident-memory",
        "config",      "help",      "version",      "verbose",      "shuffle-seed",
        "headless",    "real-time", "check-module", "driver",       "song",
        "no-resume",   "video",     "video-length", "video-scale",  "video-fps"}) {
    if (name == known) return true;
  }
  return false;
}

// Switches without a value.
bool IsSwitch(std::string_view name) {
  return name == "help" || name == "version" || name == "verbose" || name == "headless" ||
         name == "real-time" || name == "no-resume";
}

bool IsFlag(std::string_view name) {
  return IsSwitch(name) || name == "aspect" || name == "fullscreen";
}

}  // namespace

ParsedOptions ParseCommandLine(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  LauncherOptions& o = parsed.options;
  bool only_paths = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
      o.paths.push_back(std::string(arg));
      continue;
    }
    if (arg == "--") {
      only_paths = true;  // what follows are paths, even those that begin with '-'
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      continue;
    }
    if (arg.substr(0, 2) != "--") {
      parsed.error = "unexpected argument " + Quoted(arg) + " (see kavo --help)";
      return parsed;
    }
    arg.remove_prefix(2);
    std::optional<std::string_view> value;
    if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
    }
    if (!IsKnown(arg)) {
      parsed.error = "unknown option --" + Printable(arg, 60) + " (see kavo --help)";
      return parsed;
    }
    if (IsSwitch(arg)) {
      (arg == "help"        ? o.help
       : arg == "version"   ? o.version
       : arg == "verbose"   ? o.verbose
       : arg == "headless"  ? o.headless
       : arg == "no-resume" ? o.no_resume
                            : o.real_time) = true;
      continue;
    }
    if (!value && !IsFlag(arg)) {
      if (i + 1 >= args.size()) {
        parsed.error = "--" + std::string(arg) + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    if (std::string error = Apply(o, arg, value); !error.empty()) {
      parsed.error = error;
      return parsed;
    }
  }
  if (o.script_text && o.script_file) parsed.error = "give --script or --script-file, not both";
  if (!o.video_file && (o.video_length_ns || o.video_scale || o.video_sixty_fps)) {
    parsed.error = "--video-length, --video-scale and --video-fps belong to --video";
  }
  if (o.video_file) {
    if (o.real_time) parsed.error = "--video runs on stepped time: it does not take --real-time";
    if (o.paths.empty()) parsed.error = "--video needs the music files or the folder to play";
    o.headless = true;
  }
  if (!o.check_module && (o.check_driver || o.check_song)) {
    parsed.error = "--driver and --song belong to --check-module";
  }
  return parsed;
}

ParsedOptions ParseSettings(std::string_view text, const std::string& file_name) {
  ParsedOptions parsed;
  int line = 0;
  for (size_t pos = 0; pos <= text.size();) {
    const size_t eol = std::min(text.find('\n', pos), text.size());
    std::string_view entry = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line;
    entry = Trim(entry.substr(0, entry.find('#')));
    if (entry.empty()) continue;
    std::string error;
    std::string name;
    std::string_view value;
    if (Lower(entry.substr(0, 4)) == "key ") {
      // "key PC KEY = PC98KEY": the PC key's name may hold spaces.
      name = "key";
      const size_t eq = entry.rfind('=');
      if (eq == std::string_view::npos) {
        error = "a key line needs '=' (\"key Right Alt = XFER\")";
      } else {
        const std::string joined = std::string(Trim(entry.substr(4, eq - 4))) + "=" +
                                   std::string(Trim(entry.substr(eq + 1)));
        error = Apply(parsed.options, name, joined);
      }
    } else {
      const size_t eq = entry.find('=');
      name = Lower(Trim(entry.substr(0, eq)));
      value = eq == std::string_view::npos ? std::string_view{} : Trim(entry.substr(eq + 1));
      if (IsSwitch(name) || name == "config" || name == "script" || name == "script-file" ||
          name == "wav" || name == "frame-log" || name == "check-module" || name == "driver" ||
          name == "song" || name.starts_with("video")) {
        error = Quoted(name) + " belongs on the command line";
      } else if (eq == std::string_view::npos) {
        error = "expected name = value";
      } else {
        error = Apply(parsed.options, name, value);
      }
    }
    if (!error.empty()) {
      // Messages from Apply name the option as on the command line; here it is a setting.
      for (size_t at; (at = error.find("--")) != std::string::npos;) error.erase(at, 2);
      parsed.error = file_name + ":" + std::to_string(line) + ": " + error;
      return parsed;
    }
  }
  return parsed;
}

LauncherOptions MergeOptions(const LauncherOptions& settings, const LauncherOptions& command) {
  LauncherOptions o = command;
  const auto fill = [](auto& mine, const auto& theirs) {
    if (!mine) mine = theirs;
  };
  fill(o.program_dir, settings.program_dir);
  fill(o.scale, settings.scale);
  fill(o.aspect, settings.aspect);
  fill(o.fullscreen, settings.fullscreen);
  fill(o.audio_device, settings.audio_device);
  fill(o.audio_latency, settings.audio_latency);
  fill(o.test_tone_hz, settings.test_tone_hz);
  fill(o.soundfont, settings.soundfont);
  fill(o.shuffle_seed, settings.shuffle_seed);
  for (const auto& [letter, dir] : settings.drives) o.drives.emplace(letter, dir);
  for (const auto& [pc_key, pc98_key] : settings.keys) o.keys.emplace(pc_key, pc98_key);
  return o;
}

std::string DefaultSettingsPath() {
  return XdgPath("XDG_CONFIG_HOME", ".config", "kavo/kavo.conf");
}

std::string VersionLine() { return "kavo " KAVO_VERSION_TEXT; }

namespace {

// "/P0 to /P4": the module option that sets the play mode, from the configuration items' table.
std::string PlayModeOptions() {
  const ConfigItemSpec& mode = *ConfigItemByName("mode");
  const std::string letter = "/" + std::string(1, mode.option);
  return letter + std::to_string(mode.min) + " to " + letter + std::to_string(mode.max);
}

}  // namespace

std::string HelpText() {
  return R"(Usage: kavo [OPTION]... [DIR | FILE...]
       kavo --headless [OPTION]... [--script TEXT | --script-file FILE] [--wav FILE]
            [DIR | FILE...]
       kavo --video OUT.mp4|.mkv|.webm [--video-length T] [--video-scale N]
            [--video-fps native|60] [--aspect] [--script TEXT] FILE... | DIR
       kavo --check-module FILE [--driver midi|none] [--song FILE] [--soundfont FILE]

KAVO, a music-file browser and play visualiser, on a virtual PC-98. Without --headless it
opens a window; the PC keyboard stands for the PC-98 keyboard by position.

Main keys (PC key, with the PC-98 key in brackets where it differs):
  Tab [TAB]             switch between the play screen and the file list
  arrows, PageUp/Down   move in the list, page
  Return [RETURN]       enter a directory, or start the file under the cursor
  Backspace [BS]        parent directory
  Escape [ESC]          quit on the play screen; elsewhere back to the play screen
  1-0 - Q-[ A-K Z-/     switch a channel on or off; with Shift, solo it
  Muhenkan or Right Ctrl [NFER]  switch between the Filer and the Title list
  End [HELP]            the keys of the screen you are on, with the PC keys that give them
  F7 fade out to the next song, Shift+F7 the next song at once, Ctrl+F7 the previous song,
  F8 pause (the window title says so), Ctrl+F8 / Ctrl+F9 volume down / up.
  F1 drive, F6 restart the song, F10 the module's information, F12 screenshot,
  Alt+Enter full screen. The manual page (man kavo) and the README list every key.

Where it starts:
  DIR                   start in DIR (it must hold a MIDI file, .mid .midi .rmi .kar, or a
                        tracker module, .mod .s3m .xm .it and more, at any depth); without
                        paths, in the current directory
  FILE                  start in the file's directory and play it; when it ends the play
                        mode goes on in that directory
  FILE FILE...          play the files as the play list, in the order given; those that
                        cannot be played are skipped ("Skipped:" on the terminal and on
                        the play screen)
  Each directory gets a drive letter if no drive holds it. A path that does not exist or
  holds nothing playable, or a list with nothing playable, ends KAVO with exit status 1.
  "--" ends the options.

What it remembers: the configuration items (f2), the directory it was in and the last song,
kept in $XDG_STATE_HOME/kavo/state (~/.local/state/kavo/state) as it quits and when an item
changes. Without paths KAVO starts there, the cursor on that song (RETURN plays it).
  --no-resume           start with the defaults of KAVO.CFG in the current directory

Play modes (what plays when a song ends, after its loops and fade): next file (the
default; after the last it stops), repeat all, shuffle (each file once in a random order,
then a new order), repeat one, one song. Change it with f2 (configuration) or )" +
         PlayModeOptions() + R"( in
the MIDI module's section of KAVO.CFG; f7 fades out and so skips to the next song.

Machine:
  --program-dir DIR     where KAVO.CFG and the driver modules are (default: the installed
                        data directory beside the executable, else the build's data)
  --drive L=DIR         map drive L: to the host directory DIR; "L=" makes a drive that is
                        not ready. Given any, only these (and the program directory's) are
                        mapped. Default: A: the program directory, C: your home directory,
                        D: the root directory. The start drive and directory are the ones
                        holding the start directory; when none does, it gets a free letter.
  --soundfont FILE      the General MIDI soundfont of the MIDI driver (default: the
                        largest of Debian's that is installed, FluidR3_GM before TimGM6mb)
  --resident-memory KB  a resident memory service ("gmpv3sp", INT 78h) with KB KiB, 1 to
                        64, that a module's second work buffer may come from
  --test-tone HZ        play a sine of HZ as the machine's sound in place of the MIDI
                        driver's (a test of the audio path)
  --shuffle-seed N      the shuffle play mode's first order (default: random in the
                        window, 1 headless, so that headless runs repeat)

Window:
  --scale N             integer zoom, 1 to 16 (default: the largest whose window fits the
                        desktop; a zoom that does not fit is reduced)
  --aspect              stretch to 4:3 (400 lines shown as 480)
  --fullscreen          start full screen (Alt+Enter switches)
  --audio-device NAME   the SDL audio output device, "none" for no sound
  --audio-latency MS    milliseconds the sound reaches you later than the window measures
                        (-1000 to 1000; a Bluetooth headset: about 150 to 250), so that keys
                        light as the note is heard; "off" shows the music as rendered
  --frame-log FILE      write every picture shown to FILE: the host's steady-clock time in
                        ns (8 bytes, little-endian), then planes B R G I (for measurements)
  --key PCKEY=PC98KEY   map a PC key (an SDL scancode name: "Right Alt", "F11") to a PC-98
                        key ("XFER", "NFER", "HOME"); PC98KEY "NONE" unmaps it
  F12 writes a screenshot to your pictures directory (or the current one).

Headless (stepped virtual time, no window, no sound device):
  --headless            run without a window
  --script TEXT         key script; commands separated by newlines or ';':
                          wait N          N frames (vertical syncs, 56.42 a second)
                          wait Nms        N milliseconds
                          key K           press and release K (held one frame);
                                          "key SHIFT+F1" holds SHIFT around it
                          down K, up K    hold K, let it go
                          lock KANA on|off, lock CAPS on|off
                          shot FILE.png   the screen as shown, 640x400
                          dump FILE       planes B R G I (32000 bytes each), 16 palette
                                          entries (green, red, blue), graphics and text
                                          layer switches
                          # ...           a comment to the end of the line
                        Keys: ESC RETURN UP DOWN LEFT RIGHT ROLLUP ROLLDOWN TAB XFER NFER BS
                        SPACE HOME INS DEL HELP STOP COPY F1-F10 VF1-VF5 A-Z 0-9 MINUS CARET
                        YEN AT LBRACKET RBRACKET SEMICOLON COLON COMMA PERIOD SLASH UNDERSCORE
                        KP0-KP9 KPMINUS KPSLASH KPSTAR KPPLUS KPEQUAL KPCOMMA KPPERIOD
                        SHIFT CTRL GRPH CAPS KANA (case does not matter)
  --script-file FILE    the key script from a file
  --wav FILE            write the sound, 16-bit stereo 48 kHz, in virtual time
  --real-time           let virtual time follow the wall clock, as in the window (for
                        measuring the whole process; waits then take as long as they say)

Video (headless, on stepped time: faster than real time, picture and sound in step):
  --video OUT           play the files (or a folder's music files, by name) as the play list
                        and write every displayed frame and the sound to OUT until the music
                        is over (after loops and fade, as the play mode says): .mp4 H.264 and
                        AAC, .mkv H.264 and AAC, .webm VP9 and Opus. A --script plays its
                        keys meanwhile (the Filer, a HELP screen) and the video goes on after
                        it; --aspect makes the picture 640x480. Written
                        under a temporary name beside OUT and renamed when complete. On a
                        terminal a progress line shows the song, the time and the speed.
                        Ctrl-C ends the video there (a complete file; exit status 130)
  --video-length T      make the video T long, whether the music ends before or not:
                        seconds ("95", "2.5") or m:ss ("3:05"); a play mode that repeats
                        needs it (or Ctrl-C)
  --video-scale N       whole-pixel zoom, 1 to 8 (default 2: 1280x800)
  --video-fps native|60 the display's own 56.42 pictures a second (default), or 60, each
                        showing the display's frame of its moment

Module authors:
  --check-module FILE   load the driver module FILE into a fresh machine as start-up does,
                        call every function of the module contract and report each check
                        (PASS, WARN, FAIL); exit status 0 nothing failed, 1 something
                        failed, 2 the file cannot be loaded as a module (docs/modules.md)
  --driver midi|none    with or without the resident MIDI driver (default midi)
  --song FILE           also load FILE and play 10 seconds of virtual time: instructions
                        per frame, average and worst

Settings:
  --config FILE         read settings from FILE. Otherwise the window reads
                        $XDG_CONFIG_HOME/kavo/kavo.conf (~/.config/kavo/kavo.conf); a
                        headless run reads no settings file unless given one.
                        Lines "name = value" with the long options' names: program-dir,
                        drive, scale, aspect, fullscreen, audio-device, audio-latency,
                        soundfont, test-tone, shuffle-seed, and "key PCKEY = PC98KEY". The
                        command line wins.

  --verbose             show the messages of the sound, window and synthesizer libraries
  --version             KAVO's version and the versions of the libraries it runs with
  -h, --help            this text

Exit status: the program's own status (0 after a normal end); 2 when a headless script ends
before the program; 1 when KAVO cannot start (a bad option, a missing directory, path or
soundfont, no window, or a start-up failure of the program, which says what failed) or a
file cannot be written (a full disk); 130 when Ctrl-C ended a video.
)";
}

}  // namespace kavo
