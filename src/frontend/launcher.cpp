#include "frontend/launcher.h"

#include "checker/module_checker.h"
#include "driver/midi/synth.h"
#include "driver/sound_driver.h"
#include "frontend/headless/headless_runner.h"
#include "frontend/sdl/key_map.h"
#include "frontend/sdl/library_log.h"
#include "frontend/sdl/window.h"
#include "frontend/start_paths.h"
#include "frontend/state_file.h"
#include "frontend/test_tone.h"
#include "frontend/text_util.h"
#include "machine/host_file.h"
#include "machine/machine.h"
#include "machine/resident_memory.h"
#include "shell/kavo_main.h"
#include "shell/program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <unistd.h>

#ifndef KAVO_DEFAULT_PROGRAM_DIR
#define KAVO_DEFAULT_PROGRAM_DIR "."
#endif
#ifndef KAVO_INSTALLED_PROGRAM_DIR
#define KAVO_INSTALLED_PROGRAM_DIR "../share/kavo"
#endif

namespace kavo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramFileName = "KAVO.EXE";

// A settings file or key script is a few lines; no more is read of a file named by mistake.
constexpr size_t kMaxTextFileBytes = 1 << 20;

// Messages quote what the user gave, and that may be any bytes.
void PrintError(const std::string& message) {
  std::fprintf(stderr, "kavo: %s\n", Printable(message).c_str());
}

// The state file of the last run, kept as this run goes. A file that cannot be read or written
// costs what it remembers, never the run: it is said once on the terminal.
class StateKeeper {
 public:
  explicit StateKeeper(bool resume) : path_(DefaultStatePath()) {
    if (!resume || path_.empty()) return;
    ParsedState read = ReadStateFile(path_);
    if (!read.ok()) {
      PrintError("the state file " + path_ + ": " + read.error + "; starting from the defaults");
      return;
    }
    kept_ = std::move(read.state);
  }
  const KeptState& kept() const { return kept_; }
  // A change as the user makes it: written at most once a second (a held volume key, a setting
  // stepped through its values), the last one at the latest as the run ends.
  void Changed(const std::function<std::optional<KeptState>()>& state) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_write_ < kWriteInterval) return;
    last_write_ = now;
    Save(state());
  }
  void Save(std::optional<KeptState> state) {
    if (!state || path_.empty()) return;
    // A run that played nothing keeps the last run's song.
    if (state->song.empty()) state->song = kept_.song;
    if (std::string error = WriteStateFile(path_, *state); !error.empty() && !warned_) {
      PrintError("cannot write the state file " + path_ + ": " + error);
      warned_ = true;
    }
  }

 private:
  static constexpr std::chrono::seconds kWriteInterval{1};
  std::string path_;
  KeptState kept_;
  bool warned_ = false;
  std::chrono::steady_clock::time_point last_write_{};
};

// The text of a settings file or key script, or why not ("is a FIFO", "no such file").
std::string ReadTextFile(const std::string& path, std::string& text, bool& missing) {
  HostRead read = ReadHostFile(path, kMaxTextFileBytes);
  missing = read.error_number == ENOENT;
  text.assign(read.bytes.begin(), read.bytes.end());
  return read.error;
}

int DriveIndex(char letter) { return letter - 'A'; }

// The module checker needs no program directory, drives or settings: it builds its own machine.
int RunModuleCheck(const LauncherOptions& options) {
  ModuleCheckOptions check;
  check.module_file = *options.check_module;
  check.driver =
      options.check_driver.value_or("midi") == "none" ? CheckDriver::kNone : CheckDriver::kMidi;
  check.song_file = options.check_song;
  check.soundfont = options.soundfont;
  return CheckModule(check, std::cout);
}

WindowStatus WindowStatusOf(Machine& machine, SoundDriver& driver) {
  // Asked at every frame: the text is made again only when another song plays.
  struct Playing {
    std::string host_name, song_title, text = "KAVO";
  };
  return {[&machine, &driver, last = Playing{}]() mutable {
            if (driver.host_name() != last.host_name || driver.song_title() != last.song_title) {
              last.host_name = driver.host_name();
              last.song_title = driver.song_title();
              last.text = WindowTitleText(last.host_name,
                                          machine.dos().codepage().ToUtf8Lossy(last.song_title));
            }
            return last.text;
          },
          [&driver] { return driver.active().status().paused; },
          [&driver](const std::string& problem) { driver.SetSoundProblem(problem); }};
}

// The music files directly in a directory, by name: what a video of the folder plays.
std::vector<std::string> PlayableFilesIn(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string path = entry.path().string();
    if (entry.is_regular_file(ec) &&
        SoundDriver::HasMusicExtension(entry.path().filename().string()) &&
        SoundDriver::WhyNotPlayable(path).empty()) {
      files.push_back(path);
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

VideoSource VideoSourceOf(SoundDriver& driver) {
  return {[&driver] { return driver.music_over(); }, [&driver] { return driver.host_name(); }};
}

}  // namespace

std::string DefaultProgramDir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path installed = (exe.parent_path() / KAVO_INSTALLED_PROGRAM_DIR).lexically_normal();
    if (fs::is_directory(installed, ec)) return installed.string();
  }
  return KAVO_DEFAULT_PROGRAM_DIR;
}

std::optional<std::string> ReachableDosPath(Dos& dos, const std::string& host_dir) {
  if (auto path = dos.DosPathOf(host_dir)) return path;
  for (int drive = 0; drive < Dos::kDriveCount; ++drive) {
    if (dos.IsDriveMapped(drive)) continue;
    if (!dos.MapDrive(drive, fs::path(host_dir))) return std::nullopt;
    return dos.DosPathOf(host_dir);
  }
  return std::nullopt;
}

std::string SetUpDrives(Machine& machine, const LauncherOptions& options,
                        const std::string& program_dir, const std::string& start_dir,
                        const std::vector<std::string>& more_dirs, const std::string& cursor_file) {
  Dos& dos = machine.dos();
  std::map<char, std::string> drives = options.drives;
  if (drives.empty()) {
    // Every directory the user may start in is on some drive.
    drives['A'] = program_dir;
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
      drives['C'] = home;
    }
    drives['D'] = "/";
  }
  for (const auto& [letter, dir] : drives) {
    std::optional<fs::path> host;
    if (!dir.empty()) host = fs::path(dir);
    if (!dos.MapDrive(DriveIndex(letter), host)) {
      return "cannot map drive " + std::string(1, letter) + ": to " + dir + " (no such directory)";
    }
  }
  // The program's own directory must be reachable: it holds KAVO.CFG and the modules.
  const std::optional<std::string> program_path = ReachableDosPath(dos, program_dir);
  if (!program_path) return "no drive letter is left for the program directory " + program_dir;
  std::string path = *program_path;
  if (path.back() != '\\') path += '\\';
  path += kProgramFileName;

  // So is the start directory, and every directory of a file to play.
  const std::optional<std::string> start = ReachableDosPath(dos, start_dir);
  if (!start || start->size() < 2) return "no drive letter is left for " + start_dir;
  for (const std::string& dir : more_dirs) {
    if (!ReachableDosPath(dos, dir)) return "no drive letter is left for " + dir;
  }
  // The program opens its file list on the entry its environment names by its 8.3 name.
  std::vector<std::string> env;
  if (!cursor_file.empty()) {
    if (const auto dos_file = dos.DosPathOf(cursor_file)) {
      env.push_back(std::string(kCursorEntryVariable) + "=" +
                    dos_file->substr(dos_file->rfind('\\') + 1));
    }
  }
  if (!dos.SetupProgram(path, env)) return "the program's path is too long: " + path;
  const int drive = DriveIndex((*start)[0]);
  if (!dos.SetDefaultDrive(drive) || !dos.SetCurrentDirectory(drive, start->substr(2))) {
    return "cannot start in " + *start;
  }
  return {};
}

int RunLauncher(int argc, char** argv) {
  return RunLauncher(argc, argv, [] { return KavoMain(); });
}

int RunLauncher(int argc, char** argv, const ProgramEntry& program) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const ParsedOptions command = ParseCommandLine(args);
  if (!command.ok()) {
    PrintError(command.error);
    return 1;
  }
  if (command.options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (command.options.version) {
    std::printf("%s\nFluidSynth %s\n%s\n%s\n", VersionLine().c_str(),
                midi::SynthLibraryVersion().c_str(), WindowLibraryVersion().c_str(),
                CpuLibraryVersion().c_str());
    return 0;
  }
  if (command.options.check_module) return RunModuleCheck(command.options);

  // The window reads the user's settings; a headless run only a file it is given, so that
  // scripted runs do not depend on who runs them.
  LauncherOptions options = command.options;
  std::string settings_path = command.options.config_file.value_or("");
  if (settings_path.empty() && !command.options.headless) settings_path = DefaultSettingsPath();
  if (!settings_path.empty()) {
    std::string text;
    bool missing = false;
    if (std::string error = ReadTextFile(settings_path, text, missing); error.empty()) {
      const ParsedOptions settings = ParseSettings(text, settings_path);
      if (!settings.ok()) {
        PrintError(settings.error);
        return 1;
      }
      options = MergeOptions(settings.options, command.options);
    } else if (command.options.config_file || !missing) {
      PrintError("cannot read the settings file " + settings_path + ": " + error);
      return 1;
    }
  }

  if (!options.headless &&
      (options.script_text || options.script_file || options.wav_file || options.real_time)) {
    PrintError("--script, --script-file, --wav and --real-time belong to --headless");
    return 1;
  }
  // The key map of the window; a headless run names its keys in the key summary, and refuses a
  // bad one as the window does.
  KeyMap keys = KeyMap::Defaults();
  if (std::string error = keys.Apply(options.keys); !error.empty()) {
    PrintError(error);
    return 1;
  }
  std::string script_text = options.script_text.value_or("");
  if (options.script_file) {
    bool missing = false;
    if (std::string error = ReadTextFile(*options.script_file, script_text, missing);
        !error.empty()) {
      PrintError("cannot read the script file " + *options.script_file + ": " + error);
      return 1;
    }
  }
  const ParsedScript script = ParseKeyScript(script_text);
  if (!script.ok()) {
    PrintError(script.error);
    return 1;
  }

  std::error_code ec;
  const std::string program_dir =
      fs::absolute(options.program_dir.value_or(DefaultProgramDir()), ec)
          .lexically_normal()
          .string();
  if (!fs::is_directory(program_dir, ec)) {
    PrintError("the program directory " + program_dir + " does not exist");
    return 1;
  }
  StateKeeper state(!options.no_resume);
  // Without paths KAVO goes back to where the last run was, when that is still there.
  std::string current_dir = fs::current_path(ec).string();
  std::string cursor_file;
  if (options.paths.empty() && !state.kept().directory.empty() &&
      fs::is_directory(state.kept().directory, ec)) {
    current_dir = state.kept().directory;
    if (fs::path(state.kept().song).parent_path() == current_dir) cursor_file = state.kept().song;
  }
  const StartPaths start = ResolveStartPaths(
      options.paths, current_dir, SoundDriver::WhyNotPlayable, SoundDriver::HasMusicExtension);
  for (const StartPaths::Skipped& skipped : start.skipped) {
    PrintError("Skipped: " + skipped.path + ": " + skipped.why);
  }
  if (!start.ok()) {
    PrintError(start.error);
    return 1;
  }
  std::vector<std::string> files = start.files;
  // A video plays what it is given as a list: a file alone, or a folder's files in order.
  if (options.video_file && files.empty()) files = PlayableFilesIn(start.start_dir);
  if (options.video_file && files.empty()) {
    PrintError("nothing to play in " + start.start_dir + " for the video");
    return 1;
  }
  std::vector<std::string> file_dirs;
  for (const std::string& file : files) file_dirs.push_back(fs::path(file).parent_path());

  MachineConfig config;
  config.time_mode = !options.headless   ? TimeMode::kRealTime
                     : options.real_time ? TimeMode::kPaced
                                         : TimeMode::kStepped;
  Machine machine(config);
  if (std::string error =
          SetUpDrives(machine, options, program_dir, start.start_dir, file_dirs, cursor_file);
      !error.empty()) {
    PrintError(error);
    return 1;
  }
  machine.keyboard().SetHostKeyNames(keys.HostKeyNames());
  // The sound driver is resident before the program starts, as it would be on a PC-98.
  std::optional<ResidentMemory> resident_memory;
  if (options.resident_memory_kb) {
    resident_memory.emplace(static_cast<uint32_t>(*options.resident_memory_kb) * 1024);
    resident_memory->Install(machine);
  }
  DriverConfig driver_config;
  if (options.soundfont) driver_config.soundfonts = {*options.soundfont};
  // Headless runs shuffle the same way every time unless told otherwise.
  driver_config.shuffle_seed =
      options.shuffle_seed.value_or(options.headless ? 1u : std::random_device{}());
  // With --verbose the synthesizer says what it says, as the window's libraries do.
  if (options.verbose) {
    midi::SetSynthMessageHandler([](std::string_view message) {
      std::fprintf(stderr, "kavo: FluidSynth: %.*s\n", static_cast<int>(message.size()),
                   message.data());
    });
  }
  SoundDriver driver(machine, driver_config);
  // A soundfont the user named is not silently replaced; the driver has said why it failed.
  if (options.soundfont && !driver.has_soundfont()) return 1;
  std::vector<std::string> dos_files;
  for (const std::string& file : files) {
    const std::optional<std::string> dos_path = machine.dos().DosPathOf(file);
    if (!dos_path) {
      PrintError("no drive holds " + file);
      return 1;
    }
    dos_files.push_back(*dos_path);
  }
  if (start.list || options.video_file) {
    std::vector<std::string> skipped;
    for (const StartPaths::Skipped& s : start.skipped) {
      skipped.push_back(fs::path(s.path).filename().string() + "  " + s.why);
    }
    driver.QueueList(std::move(dos_files), std::move(skipped));
  } else {
    driver.QueueFiles(std::move(dos_files));
  }
  driver.ResumeSettings(state.kept().settings);
  driver.SetSettingsChangedHook(
      [&state, &driver] { state.Changed([&driver] { return driver.Kept(); }); });
  if (options.test_tone_hz) machine.audio().SetSource(MakeTestTone(*options.test_tone_hz));

  AttachMachine(&machine);
  int status =
      options.headless
          ? RunHeadless(machine, options, script.commands, program, VideoSourceOf(driver))
          : RunWindow(machine, options, std::move(keys), program, WindowStatusOf(machine, driver));
  AttachMachine(nullptr);
  state.Save(driver.Kept());
  // The program leaves through DOS's exit function only when its start-up fails (it has said
  // what failed); a normal end returns from it.
  if (machine.dos().exit_status()) status = 1;
  return status;
}

}  // namespace kavo
