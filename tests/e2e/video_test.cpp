// --video: the file's pictures against the headless shots of the same run, its sound against
// its pictures, its length, its containers and its errors.
#include "driver/smf_builder.h"
#include "e2e/run_outputs.h"
#include "e2e/song_runs.h"
#include "e2e/video_reader.h"
#include "machine/machine.h"
#include "support/golden.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;

constexpr double kFrameS = Machine::kVsyncPeriodNs / 1e9;
constexpr int kRateHz = 48'000;

// Short isolated notes with a sharp attack: each onset stands out of silence.
constexpr int kNotes = 5;
std::vector<uint8_t> NotesSong() {
  constexpr uint16_t kDivision = 480;  // at 120 BPM: 960 ticks a second
  test::TrackBytes t;
  t.Tempo(0, 500'000).Raw(0, {0xC0, 13});  // xylophone
  uint32_t now = 0;
  for (int i = 0; i < kNotes; ++i) {
    const uint32_t on = 480 + i * 460;  // from 0.5 s, 0.48 s apart
    const auto key = static_cast<uint8_t>(60 + i * 5);
    t.Raw(on - now, {0x90, key, 110}).Raw(96, {0x80, key, 0});
    now = on + 96;
  }
  t.End(kDivision);
  return test::Smf(0, kDivision, {t});
}

// What ffprobe says at its warning level: nothing for a sound file.
std::string ProbeWarnings(const std::string& path) {
  const std::string command =
      "ffprobe -v warning -show_streams -show_format '" + path + "' 2>&1 >/dev/null";
  std::string said;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    if (pclose(pipe) != 0) said += "(ffprobe failed)";
  }
  return said;
}

// The 16 colours of a dump's palette as a picture shows them.
std::array<std::array<int, 3>, 16> PaletteOf(const std::string& dump_path) {
  const std::vector<uint8_t> b = ReadFileBytes(dump_path);
  std::array<std::array<int, 3>, 16> rgb{};
  const size_t at = 4 * ScreenDump::kPlaneBytes;
  for (int i = 0; i < 16 && at + 3 * i + 2 < b.size(); ++i) {
    rgb[i] = {b[at + 3 * i + 1] * 17, b[at + 3 * i] * 17, b[at + 3 * i + 2] * 17};
  }
  return rgb;
}

// Source pixel (x, y) of a picture zoomed by `scale`: the mean of its block.
std::array<int, 3> SourcePixel(const DecodedPicture& p, int scale, int x, int y) {
  std::array<int, 3> sum{};
  for (int dy = 0; dy < scale; ++dy) {
    for (int dx = 0; dx < scale; ++dx) {
      const uint8_t* px = p.Pixel(x * scale + dx, y * scale + dy);
      for (int c = 0; c < 3; ++c) sum[c] += px[c];
    }
  }
  for (int& s : sum) s = (s + scale * scale / 2) / (scale * scale);
  return sum;
}

int Distance(const std::array<int, 3>& a, const uint8_t* b) {
  return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}
int Distance(const std::array<int, 3>& a, const std::array<int, 3>& b) {
  const uint8_t bb[] = {uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2])};
  return Distance(a, bb);
}

// The shot against the decoded picture: how far the worst pixel is and how far they are on
// average, and how many pixels are nearer to another colour of the shot than to their own,
// which would make text read otherwise than on the screen. Colours closer than kDistinct (the
// keyboards' two greys are 17 apart) are held to the distance alone.
constexpr int kDistinct = 48;
struct PictureMatch {
  int worst = 0;
  double mean = 0;  // of the largest component difference of each pixel
  int misread = 0;
};
PictureMatch Compare(const std::vector<uint8_t>& shot, const DecodedPicture& p, int scale) {
  std::vector<std::array<int, 3>> colours;
  for (size_t i = 0; i < shot.size(); i += 4) {
    const std::array<int, 3> c = {shot[i], shot[i + 1], shot[i + 2]};
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  PictureMatch m;
  for (int y = 0; y < Display::kHeight; ++y) {
    for (int x = 0; x < Display::kWidth; ++x) {
      const uint8_t* want = &shot[(size_t(y) * Display::kWidth + x) * 4];
      const std::array<int, 3> got = SourcePixel(p, scale, x, y);
      m.worst = std::max(m.worst, Distance(got, want));
      m.mean += Distance(got, want) / double(Display::kPixels);
      int nearest = 0;
      for (size_t k = 1; k < colours.size(); ++k) {
        if (Distance(got, colours[k]) < Distance(got, colours[nearest])) nearest = int(k);
      }
      m.misread += Distance(colours[nearest], want) >= kDistinct;
    }
  }
  return m;
}

// Any key shown held (palette colour 8) on the keyboards of the play display.
bool KeysLit(const DecodedPicture& p, const std::array<int, 3>& held, int scale) {
  for (int y = layout::kFirstTrackRow; y < layout::kFirstTrackRow + layout::kTrackRows; ++y) {
    for (int x = layout::kKeyboardColumn * 8; x < (layout::kKeyboardColumn + 28) * 8; ++x) {
      if (Distance(SourcePixel(p, scale, x, y), held) <= 24) return true;
    }
  }
  return false;
}

// Onsets: the first sample above the quiet level after a fifth of a second of silence.
std::vector<double> Onsets(const std::vector<float>& sound) {
  constexpr float kQuiet = 0.01f;
  std::vector<double> onsets;
  size_t last_sound = 0;
  bool heard = false;
  for (size_t i = 0; i < sound.size(); ++i) {
    if (sound[i] < kQuiet) continue;
    if (!heard || i - last_sound >= kRateHz / 5) onsets.push_back(double(i) / kRateHz);
    heard = true;
    last_sound = i;
  }
  return onsets;
}

int RunVideo(const SongDirectory& dir, const std::string& script, std::vector<std::string> more) {
  std::vector<std::string> args = {"--drive", "A=" + dir.program().string(), "--drive",
                                   "E=" + dir.songs().string()};
  args.insert(args.end(), more.begin(), more.end());
  return RunHeadlessIn(dir.program().string(), dir.songs().string(), script, args);
}

// The whole song: it ends when the music is over, every picture the screen showed, the sound
// with it.
TEST(VideoTest, Mp4ShowsTheScreenAndTheSoundInStep) {
  SongDirectory dir;
  dir.SetOption("/L16", "/L16\n/R0\n/C0");  // no reverb or chorus: each note ends in silence
  dir.WriteSong("NOTES.MID", NotesSong());
  const std::string video = dir.Output("notes.mp4");
  // Shots in frames 60 (start-up), 150 and 200 (the song playing), a little after their
  // retraces, once the program has drawn them.
  const std::map<int, std::string> shots = {
      {60, dir.Output("s60.png")}, {150, dir.Output("s150.png")}, {200, dir.Output("s200.png")}};
  const std::string script = "wait 60; wait 5ms; shot " + shots.at(60) + "; wait 90; shot " +
                             shots.at(150) + "; dump " + dir.Output("d150") + "; wait 50; shot " +
                             shots.at(200);
  ASSERT_EQ(RunVideo(dir, script, {"--video", video, (dir.songs() / "NOTES.MID").string()}), 0);

  const auto palette = PaletteOf(dir.Output("d150"));
  std::map<int, DecodedPicture> decoded;
  std::vector<double> lit_s;  // when held keys appeared after a picture without any
  bool was_lit = false;
  const VideoStreams v = ReadVideo(video, [&](const DecodedPicture& p) {
    if (shots.count(p.index)) decoded[p.index] = p;
    const bool lit = KeysLit(p, palette[8], 2);
    if (lit && !was_lit) lit_s.push_back(p.time_s);
    was_lit = lit;
  });
  ASSERT_TRUE(v.error.empty()) << v.error;
  EXPECT_EQ(v.video_codec, "h264");
  EXPECT_EQ(v.audio_codec, "aac");
  EXPECT_EQ(v.width, 1280);
  EXPECT_EQ(v.height, 800);
  EXPECT_NEAR(v.frame_rate, 1e9 / Machine::kVsyncPeriodNs, 1e-9);
  // Picture and sound end together, after the last note.
  EXPECT_NEAR(v.video_end_s, v.audio_end_s, kFrameS);
  EXPECT_NEAR(v.pictures * kFrameS, v.audio_end_s, kFrameS);
  EXPECT_EQ(ProbeWarnings(video), "");

  for (const auto& [index, shot_path] : shots) {
    SCOPED_TRACE("retrace " + std::to_string(index));
    int width = 0, height = 0;
    const std::vector<uint8_t> shot = testing::ReadPngRgba(shot_path, width, height);
    ASSERT_EQ(width, Display::kWidth);
    ASSERT_TRUE(decoded.count(index));
    const PictureMatch m = Compare(shot, decoded.at(index), 2);
    EXPECT_LE(m.worst, 40);
    EXPECT_LE(m.mean, 2.0);
    EXPECT_EQ(m.misread, 0);
  }

  const std::vector<double> onsets = Onsets(v.sound);
  ASSERT_EQ(onsets.size(), size_t{kNotes});
  ASSERT_EQ(lit_s.size(), size_t{kNotes});
  for (int i = 0; i < kNotes; ++i) {
    SCOPED_TRACE("note " + std::to_string(i));
    EXPECT_NEAR(lit_s[i], onsets[i], kFrameS);
  }
  EXPECT_GT(v.audio_end_s, onsets.back() + 0.1);
}

struct ContainerCase {
  std::string_view name;
  std::string_view file;
  std::vector<std::string> options;
  std::string_view video_codec, audio_codec;
  int width, height;
  double frame_rate;
};

class VideoContainerTest : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(VideoContainerTest, HoldsTheLengthAskedFor) {
  const ContainerCase& c = GetParam();
  SongDirectory dir;
  const std::string video = dir.Output(std::string(c.file));
  std::vector<std::string> args = {"--video", video, "--video-length", "1.5"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back((dir.songs() / "KIRAKIRA.MID").string());
  // A shot in display frame 60 (the start-up screen's text), and the picture of its moment.
  const std::string shot_path = dir.Output("shot.png");
  ASSERT_EQ(RunVideo(dir, "wait 60; wait 5ms; shot " + shot_path, args), 0);
  const int shot_picture = int((60 * kFrameS + 0.005) * c.frame_rate);
  DecodedPicture shown;
  const VideoStreams v = ReadVideo(video, [&](const DecodedPicture& p) {
    if (p.index == shot_picture) shown = p;
  });
  ASSERT_TRUE(v.error.empty()) << v.error;
  EXPECT_EQ(v.video_codec, c.video_codec);
  EXPECT_EQ(v.audio_codec, c.audio_codec);
  EXPECT_EQ(v.width, c.width);
  EXPECT_EQ(v.height, c.height);
  EXPECT_NEAR(v.frame_rate, c.frame_rate, 1e-6);
  EXPECT_NEAR(v.pictures, std::ceil(1.5 * c.frame_rate), 1);
  // Matroska and WebM move both streams by the audio encoder's delay: the sound ends 1.5 s
  // after the first picture.
  EXPECT_NEAR(v.audio_end_s - v.video_start_s, 1.5, 1 / c.frame_rate);
  EXPECT_EQ(ProbeWarnings(video), "");
  // At an even zoom each chroma sample lies inside one pixel: the colours are exact.
  const int scale = c.width / Display::kWidth;
  if (scale % 2 == 0 && c.height == Display::kHeight * scale) {
    int width = 0, height = 0;
    const std::vector<uint8_t> shot = testing::ReadPngRgba(shot_path, width, height);
    ASSERT_EQ(shown.width, c.width);
    const PictureMatch m = Compare(shot, shown, scale);
    EXPECT_LE(m.worst, 40);
    EXPECT_LE(m.mean, 2.0);
    EXPECT_EQ(m.misread, 0);
  }
  // Nothing is left under the temporary name.
  for (const auto& entry : fs::directory_iterator(fs::path(video).parent_path())) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

const double kNative = 1e9 / Machine::kVsyncPeriodNs;

INSTANTIATE_TEST_SUITE_P(
    Files, VideoContainerTest,
    ::testing::Values(
        ContainerCase{"WebM", "v.webm", {}, "vp9", "opus", 1280, 800, kNative},
        ContainerCase{"Matroska", "v.mkv", {}, "h264", "aac", 1280, 800, kNative},
        ContainerCase{"Mp4At60Fps", "v.mp4", {"--video-fps", "60"}, "h264", "aac", 1280, 800, 60},
        ContainerCase{"Mp4Zoom1Aspect",
                      "v.mp4",
                      {"--video-scale", "1", "--aspect"},
                      "h264",
                      "aac",
                      640,
                      480,
                      kNative},
        ContainerCase{
            "Mp4Zoom3", "v.mp4", {"--video-scale", "3"}, "h264", "aac", 1920, 1200, kNative}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder's own music files, by name, make one video; its subfolders are not played.
TEST(VideoTest, AFolderMakesOneVideoOfItsFiles) {
  SongDirectory dir;
  dir.SetOption("/L16", "/L16\n/R0\n/C0");
  const fs::path folder = dir.Output("folder");
  fs::create_directories(folder / "SUB");
  test::TrackBytes t;
  t.Raw(0, {0xC0, 13}).Raw(96, {0x90, 72, 110}).Raw(96, {0x80, 72, 0}).End(480);
  const std::vector<uint8_t> note = test::Smf(0, 480, {t});
  for (const char* name : {"A.MID", "B.MID", "SUB/C.MID"}) {
    std::ofstream(folder / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(note.data()), std::streamsize(note.size()));
  }
  const std::string video = dir.Output("folder.mkv");
  ASSERT_EQ(RunVideo(dir, "", {"--video", video, folder.string()}), 0);
  const VideoStreams v = ReadVideo(video, nullptr);
  ASSERT_TRUE(v.error.empty()) << v.error;
  EXPECT_EQ(Onsets(v.sound).size(), 2u);
  EXPECT_LT(v.audio_end_s, 5);
  // A length given is the video's, though the music is over before.
  ASSERT_EQ(RunVideo(dir, "", {"--video", video, "--video-length", "6", folder.string()}), 0);
  EXPECT_NEAR(ReadVideo(video, nullptr).pictures, std::ceil(6 / kFrameS), 1);

  fs::remove(folder / "A.MID");
  fs::remove(folder / "B.MID");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunVideo(dir, "", {"--video", video, folder.string()}), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("nothing to play in " + folder.string()), std::string::npos) << said;
}

// The video's end ends the run, the script's commands after it unrun.
TEST(VideoTest, AScriptLongerThanTheVideoIsCutShort) {
  SongDirectory dir;
  const std::string video = dir.Output("short.mp4");
  ::testing::internal::CaptureStderr();
  const int status = RunVideo(
      dir, "wait 20; key TAB; wait 100; key TAB",
      {"--video", video, "--video-length", "0.5", (dir.songs() / "KIRAKIRA.MID").string()});
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  EXPECT_NE(said.find("the video ended with 1 script command(s) not run"), std::string::npos)
      << said;
  EXPECT_NEAR(ReadVideo(video, nullptr).pictures, std::ceil(0.5 / kFrameS), 1);
}

TEST(VideoTest, AFileThatCannotBeMadeIsAnError) {
  SongDirectory dir;
  const std::string plain = dir.Output("plain");
  std::ofstream(plain) << "not a directory";
  fs::create_directories(dir.Output("folder.mp4"));
  struct Case {
    std::string_view name;
    std::string path;
    std::string_view why;
  };
  const Case cases[] = {
      {"in a file", plain + "/x.mp4", "Not a directory"},
      {"in no directory", dir.Output("none/x.mp4"), "No such file or directory"},
      {"a directory", dir.Output("folder.mp4"), "it is a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    const int status =
        RunVideo(dir, "", {"--video", c.path, (dir.songs() / "KIRAKIRA.MID").string()});
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("cannot write " + c.path + ": " + std::string(c.why)), std::string::npos)
        << said;
  }
}

}  // namespace
}  // namespace kavo::e2e
