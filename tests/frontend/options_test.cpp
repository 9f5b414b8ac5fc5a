#include "frontend/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace kavo {
namespace {

// A value may follow its option as the next argument or after an equals sign, and a bare --aspect
// means yes.
TEST(OptionsTest, CommandLine) {
  const ParsedOptions p = ParseCommandLine({"--headless",
                                            "--program-dir",
                                            "/p",
                                            "--drive",
                                            "c=/music",
                                            "--drive=B=",
                                            "--script",
                                            "key A",
                                            "--wav=out.wav",
                                            "--scale",
                                            "3",
                                            "--aspect",
                                            "--fullscreen=no",
                                            "--key",
                                            "Right Alt=NFER",
                                            "--audio-device",
                                            "none",
                                            "--test-tone",
                                            "440",
                                            "--soundfont",
                                            "/sf/big.sf2",
                                            "--resident-memory",
                                            "32",
                                            "--audio-latency",
                                            "-40",
                                            "--frame-log",
                                            "frames.log",
                                            "--real-time"});
  ASSERT_TRUE(p.ok()) << p.error;
  const LauncherOptions& o = p.options;
  EXPECT_TRUE(o.headless);
  EXPECT_TRUE(o.real_time);
  EXPECT_EQ(o.program_dir, "/p");
  // Drive letters are stored in upper case, so "c=/music" lands under C. "--drive=B=" is split at
  // its first equals sign, which leaves B with an empty path.
  EXPECT_EQ(o.drives, (std::map<char, std::string>{{'B', ""}, {'C', "/music"}}));
  EXPECT_EQ(o.script_text, "key A");
  EXPECT_EQ(o.wav_file, "out.wav");
  EXPECT_EQ(o.scale, 3);
  EXPECT_EQ(o.aspect, true);
  EXPECT_EQ(o.fullscreen, false);
  EXPECT_EQ(o.keys.at("Right Alt"), "NFER");
  EXPECT_EQ(o.audio_device, "none");
  EXPECT_EQ(o.test_tone_hz, 440.0);
  EXPECT_EQ(o.soundfont, "/sf/big.sf2");
  EXPECT_EQ(o.resident_memory_kb, 32);
  // Asserted because the lines below dereference it. The value -40 begins with a dash and is still
  // taken as the value, not as another option.
  ASSERT_TRUE(o.audio_latency);
  EXPECT_TRUE(o.audio_latency->correct);
  EXPECT_EQ(o.audio_latency->offset_ms, -40);
  EXPECT_EQ(o.frame_log, "frames.log");
  // "off" is accepted in place of a number and clears correct.
  EXPECT_FALSE(ParseCommandLine({"--audio-latency=off"}).options.audio_latency->correct);
  // An explicit plus sign is allowed.
  EXPECT_EQ(ParseCommandLine({"--audio-latency=+180"}).options.audio_latency->offset_ms, 180);
  EXPECT_TRUE(ParseCommandLine({"-h"}).options.help);
  const ParsedOptions check =
      ParseCommandLine({"--check-module", "M.KMD", "--driver=none", "--song", "a.kvp"});
  ASSERT_TRUE(check.ok()) << check.error;
  EXPECT_EQ(check.options.check_module, "M.KMD");
  EXPECT_EQ(check.options.check_driver, "none");
  EXPECT_EQ(check.options.check_song, "a.kvp");
  EXPECT_TRUE(ParseCommandLine({"--version"}).options.version);
  EXPECT_TRUE(ParseCommandLine({"--verbose", "--scale", "2"}).options.verbose);
  EXPECT_FALSE(ParseCommandLine({}).options.scale);  // the window chooses
}

// Arguments that are not options are collected as paths in the order given, while the 7 belongs to
// --shuffle-seed. After a bare "--" everything is a path, so "--scale" is kept as a name there
// instead of asking for a value.
TEST(OptionsTest, PathsAmongOptionsAndAfterTheirEnd) {
  const ParsedOptions p = ParseCommandLine(
      {"a.mid", "--headless", "music/b.mid", "--shuffle-seed", "7", "--", "-c.mid", "--scale"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.options.headless);
  EXPECT_EQ(p.options.shuffle_seed, 7u);
  EXPECT_EQ(p.options.paths,
            (std::vector<std::string>{"a.mid", "music/b.mid", "-c.mid", "--scale"}));
}

TEST(OptionsTest, BadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    std::string_view message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unexpected argument \"-x\""},
      {{"--shuffle-seed", "-1"}, "--shuffle-seed needs a whole number"},
      {{"--scale"}, "--scale needs a value"},
      {{"--scale", "0"}, "--scale needs a whole number from 1 to 16"},
      {{"--scale", "2x"}, "--scale needs a whole number"},
      {{"--drive", "C"}, "--drive needs L=DIR"},
      {{"--drive", "1=/x"}, "--drive needs L=DIR"},
      {{"--aspect=maybe"}, "--aspect takes yes or no"},
      {{"--key", "F11"}, "--key needs PCKEY=PC98KEY"},
      {{"--test-tone", "0"}, "--test-tone needs a frequency"},
      {{"--resident-memory", "65"}, "--resident-memory needs a size"},
      {{"--audio-latency", "1001"}, "--audio-latency needs milliseconds from -1000 to 1000"},
      {{"--audio-latency", "80ms"}, "--audio-latency needs milliseconds"},
      {{"--script", "a", "--script-file", "b"}, "not both"},
      {{"--check-module", "M.KMD", "--driver", "fm"}, "--driver takes midi or none"},
      {{"--song", "a.mid"}, "--driver and --song belong to --check-module"},
      {{"--video", "out.avi", "a.mid"}, "--video needs a file name ending in .mp4, .mkv or .webm"},
      {{"--video", ".mp4", "a.mid"}, "--video needs a file name ending in"},
      {{"--video", "out.mp4"}, "--video needs the music files or the folder to play"},
      {{"--video", "o.mp4", "--real-time", "a.mid"}, "does not take --real-time"},
      {{"--video-length", "10", "a.mid"}, "belong to --video"},
      {{"--video-fps", "60", "a.mid"}, "belong to --video"},
      {{"--video", "o.mp4", "--video-fps", "30", "a.mid"}, "--video-fps takes native or 60"},
      {{"--video", "o.mp4", "--video-scale", "9", "a.mid"}, "from 1 to 8"},
  };
  for (const Case& c : cases) {
    const ParsedOptions p = ParseCommandLine(c.args);
    EXPECT_NE(p.error.find(c.message), std::string::npos) << c.args[0] << " gave: " << p.error;
  }
}

TEST(OptionsTest, VideoLength) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> ns;
  };
  constexpr uint64_t kS = 1'000'000'000;
  const Case cases[] = {
      {"90", 90 * kS},        {"2.5", 2 * kS + kS / 2},     {"3:05", 185 * kS},
      {"1:02:03", 3723 * kS}, {"0:07.25", 7 * kS + kS / 4}, {"0", std::nullopt},
      {"1:60", std::nullopt}, {"1:2:3:4", std::nullopt},    {"2.", std::nullopt},
      {"-3", std::nullopt},   {"3s", std::nullopt},         {"", std::nullopt},
      {":30", std::nullopt},  {"25:00:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ParsedOptions p =
        ParseCommandLine({"--video", "o.webm", "--video-length", std::string(c.text), "a.mid"});
    EXPECT_EQ(p.options.video_length_ns, c.ns) << p.error;
    EXPECT_EQ(p.ok(), c.ns.has_value()) << p.error;
  }
  const ParsedOptions p = ParseCommandLine(
      {"--video=Out.MKV", "--video-scale", "3", "--video-fps", "60", "a.mid", "b.mid"});
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_TRUE(p.options.headless);  // a video is made headless
  EXPECT_EQ(p.options.video_file, "Out.MKV");
  EXPECT_EQ(p.options.video_scale, 3);
  EXPECT_TRUE(p.options.video_sixty_fps);
  EXPECT_FALSE(ParseSettings("video-scale = 3\n", "kavo.conf").ok());
}

TEST(OptionsTest, SettingsFile) {
  // Settings use the option names without the dashes, and spaces around the equals sign are
  // optional. A comment may follow a value on the same line. Key lines name the PC key after the
  // word "key", and that name may contain a space.
  const ParsedOptions p = ParseSettings(
      "# my settings\n"
      "scale = 4\n"
      "aspect = yes   # stretched\n"
      "drive = C=/home/me/music\n"
      "drive = D=/mnt\n"
      "key Right Ctrl = XFER\n"
      "key F11=NONE\n"
      "program-dir = /opt/kavo\n",
      "kavo.conf");
  ASSERT_TRUE(p.ok()) << p.error;
  EXPECT_EQ(p.options.scale, 4);
  EXPECT_EQ(p.options.aspect, true);
  // Repeated drive lines add up: the later D: line does not displace C:.
  EXPECT_EQ(p.options.drives.at('C'), "/home/me/music");
  EXPECT_EQ(p.options.keys.at("Right Ctrl"), "XFER");
  EXPECT_EQ(p.options.keys.at("F11"), "NONE");
  EXPECT_EQ(p.options.program_dir, "/opt/kavo");

  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Errors begin with the file name handed to the parser and a line number counted from 1, so the
  // unknown name on the second line is reported as kavo.conf:2. Options that concern a single run,
  // such as headless, are known but refused in a file.
  const Case cases[] = {
      {"scale = 3\nzoom = 2", "kavo.conf:2: unknown option zoom"},
      {"scale", "kavo.conf:1: expected name = value"},
      {"scale = big", "kavo.conf:1: scale needs a whole number"},
      {"headless = yes", "belongs on the command line"},
      {"real-time = yes", "belongs on the command line"},
      {"frame-log = /tmp/f", "belongs on the command line"},
      {"key F11 XFER", "a key line needs '='"},
  };
  for (const Case& c : cases) {
    const ParsedOptions bad = ParseSettings(c.text, "kavo.conf");
    EXPECT_NE(bad.error.find(c.message), std::string::npos) << c.text << " gave: " << bad.error;
  }
}

TEST(OptionsTest, CommandLineWinsSettingBySetting) {
  const LauncherOptions file = ParseSettings(
                                   "scale = 4\naspect = yes\ndrive = C=/file-c\ndrive = D=/file-d\n"
                                   "key F11 = KANA\nkey End = HELP\naudio-device = hw\n"
                                   "audio-latency = 200",
                                   "f")
                                   .options;
  const LauncherOptions command =
      ParseCommandLine({"--scale", "1", "--drive", "C=/cmd-c", "--key", "End=NFER"}).options;
  // The file's options go first and the command line's second; the second wins wherever both set
  // something.
  const LauncherOptions o = MergeOptions(file, command);
  EXPECT_EQ(o.scale, 1);
  EXPECT_EQ(o.aspect, true);
  EXPECT_EQ(o.audio_device, "hw");
  // The command line does not mention the latency, so the file's value comes through.
  EXPECT_EQ(o.audio_latency->offset_ms, 200);
  // Drives merge letter by letter, not as a whole list: C: comes from the command line and D:
  // stays from the file. The key map below works the same way, with End replaced and F11 kept.
  EXPECT_EQ(o.drives, (std::map<char, std::string>{{'C', "/cmd-c"}, {'D', "/file-d"}}));
  EXPECT_EQ(o.keys, (std::map<std::string, std::string>{{"End", "NFER"}, {"F11", "KANA"}}));
}

TEST(OptionsTest, SettingsPathFollowsXdg) {
  const char* saved_xdg = std::getenv("XDG_CONFIG_HOME");
  // Copied before the environment is changed, because the pointer from getenv may no longer be
  // valid after setenv.
  const std::string keep = saved_xdg ? saved_xdg : "";
  setenv("XDG_CONFIG_HOME", "/xdg", 1);
  EXPECT_EQ(DefaultSettingsPath(), "/xdg/kavo/kavo.conf");
  unsetenv("XDG_CONFIG_HOME");
  // Makes sure HOME is set, keeping its value if it has one; the next check builds a string from
  // it, which a null pointer would not allow.
  setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/u", 1);
  EXPECT_EQ(DefaultSettingsPath(), std::string(std::getenv("HOME")) + "/.config/kavo/kavo.conf");
  // If the variable was not set at the start, it is already in its old state, as it was unset
  // above.
  if (saved_xdg) setenv("XDG_CONFIG_HOME", keep.c_str(), 1);
}

}  // namespace
}  // namespace kavo
