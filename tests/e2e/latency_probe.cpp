// The helper of the picture-against-sound test (latency_test.sh):
//   latency_probe song FILE             writes a song of short isolated notes
//   latency_probe watch FILE LOG        notes the steady-clock time at which FILE grows, until
//                                       SIGTERM: one line "ns size" per change
//   latency_probe compare RUN1 RUN2     per note, when its key lit in the pictures of the frame
//                                       log (RUN.frames) minus when its onset was written to the
//                                       audio (RUN.raw, 16-bit stereo at 48 kHz; RUN.writes from
//                                       watch), for a corrected run and one with the correction
//                                       off; fails unless the first is in step and the second
//                                       early
#include "driver/smf_builder.h"
#include "e2e/run_outputs.h"
#include "machine/wall_clock.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavo::e2e {
namespace {

constexpr int kNotes = 16;
constexpr uint16_t kDivision = 480;  // at 120 BPM: 960 ticks a second
constexpr uint32_t kFirstTick = 960;
constexpr uint32_t kNoteTicks = 96;        // 100 ms
constexpr uint32_t kNoteEveryTicks = 576;  // 600 ms: each note has died before the next

constexpr int kRateHz = 48'000;
constexpr int kFrameBytes = 4;           // 16-bit stereo
constexpr int kQuiet = 300;              // a sample below this is silence
constexpr int kGapFrames = kRateHz / 5;  // an onset follows at least 200 ms of silence
constexpr size_t kPictureBytes = 8 + 4 * ScreenDump::kPlaneBytes;
constexpr int kHeldKeyColour = 8;
constexpr double kPairWindowMs = 250;

int WriteSong(const std::string& path) {
  test::TrackBytes t;
  t.Tempo(0, 500'000).Raw(0, {0xC0, 13});  // xylophone: a sharp attack, a short ring
  uint32_t now = 0;
  for (int i = 0; i < kNotes; ++i) {
    const uint32_t on = kFirstTick + i * kNoteEveryTicks;
    const auto key = static_cast<uint8_t>(60 + (i * 5) % 24);
    t.Raw(on - now, {0x90, key, 110}).Raw(kNoteTicks, {0x80, key, 0});
    now = on + kNoteTicks;
  }
  t.End(kDivision);
  const test::Bytes song = test::Smf(0, kDivision, {t});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(song.data()), static_cast<std::streamsize>(song.size()));
  return out ? 0 : 1;
}

volatile std::sig_atomic_t stop_watching = 0;

int Watch(const std::string& file, const std::string& log) {
  std::signal(SIGTERM, [](int) { stop_watching = 1; });
  std::FILE* out = std::fopen(log.c_str(), "w");
  if (out == nullptr) return 1;
  uintmax_t last = 0;
  while (!stop_watching) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size != last) {
      std::fprintf(out, "%llu %llu\n", static_cast<unsigned long long>(WallNs()),
                   static_cast<unsigned long long>(size));
      std::fflush(out);
      last = size;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(250));
  }
  std::fclose(out);
  return 0;
}

// The frames of the audio at which a note begins.
std::vector<size_t> Onsets(const std::vector<uint8_t>& audio) {
  std::vector<size_t> onsets;
  const size_t frames = audio.size() / kFrameBytes;
  size_t last_sound = 0;
  bool heard = false;
  for (size_t f = 0; f < frames; ++f) {
    int peak = 0;
    for (int c = 0; c < 2; ++c) {
      const auto s = static_cast<int16_t>(audio[f * 4 + 2 * c] | audio[f * 4 + 2 * c + 1] << 8);
      peak = std::max(peak, std::abs(int{s}));
    }
    if (peak < kQuiet) continue;
    if (!heard || f - last_sound >= kGapFrames) onsets.push_back(f);
    heard = true;
    last_sound = f;
  }
  return onsets;
}

struct Growth {
  uint64_t ns;
  uint64_t size;
};

// When the device played frame f: the write that brought it began playing at its time, so a
// frame plays one device buffer before the end of the data written then.
double PlayedMs(const std::vector<Growth>& log, uint64_t chunk_bytes, size_t frame) {
  const uint64_t byte = uint64_t{frame} * kFrameBytes;
  for (const Growth& g : log) {
    if (g.size <= byte) continue;
    const double chunk_start = static_cast<double>(g.size) - static_cast<double>(chunk_bytes);
    return g.ns / 1e6 + (static_cast<double>(byte) - chunk_start) / kFrameBytes * 1000.0 / kRateHz;
  }
  return -1;
}

struct Run {
  std::vector<double> offsets;  // per note paired, when its key lit minus when it was heard, ms
  double slow_interval_ms = 0;  // the 90th percentile of the time between two pictures
};

// The song's first round: every note heard, and most of them paired with a key lighting.
std::optional<Run> Measure(const std::string& run) {
  const std::vector<uint8_t> audio = ReadFileBytes(run + ".raw");
  std::vector<Growth> log;
  {
    std::ifstream in(run + ".writes");
    Growth g{};
    while (in >> g.ns >> g.size) log.push_back(g);
  }
  if (log.size() < 2) {
    std::printf("%s: the audio file did not grow\n", run.c_str());
    return std::nullopt;
  }
  uint64_t chunk_bytes = UINT64_MAX;
  for (size_t i = 1; i < log.size(); ++i) {
    chunk_bytes = std::min(chunk_bytes, log[i].size - log[i - 1].size);
  }

  // The times at which held keys appeared on the keyboards after a picture without any.
  std::vector<double> lit_ms;
  std::vector<double> intervals_ms;
  {
    std::ifstream in(run + ".frames", std::ios::binary);
    std::vector<uint8_t> picture(kPictureBytes);
    bool was_lit = false;
    double last_ms = 0;
    while (in.read(reinterpret_cast<char*>(picture.data()), kPictureBytes)) {
      uint64_t ns = 0;
      for (int i = 0; i < 8; ++i) ns |= uint64_t{picture[i]} << (8 * i);
      const double ms = ns / 1e6;
      // A still screen is not shown again: only pictures in a row tell the pace.
      if (last_ms > 0 && ms - last_ms < 200) intervals_ms.push_back(ms - last_ms);
      last_ms = ms;
      const ScreenDump shown(std::vector<uint8_t>(picture.begin() + 8, picture.end()));
      const bool lit = shown.CountColour(kHeldKeyColour, layout::kFirstTrackRow, layout::kTrackRows,
                                         layout::kKeyboardColumn, layout::kKeyboardColumns) > 0;
      if (lit && !was_lit) lit_ms.push_back(ms);
      was_lit = lit;
    }
  }

  // The song loops: its first round is the measurement.
  std::vector<size_t> onsets = Onsets(audio);
  if (onsets.size() > kNotes) onsets.resize(kNotes);
  Run result;
  for (size_t frame : onsets) {
    const double heard = PlayedMs(log, chunk_bytes, frame);
    double best = kPairWindowMs;
    for (double lit : lit_ms) {
      if (std::abs(lit - heard) < std::abs(best)) best = lit - heard;
    }
    if (std::abs(best) < kPairWindowMs) result.offsets.push_back(best);
  }
  if (!intervals_ms.empty()) {
    std::sort(intervals_ms.begin(), intervals_ms.end());
    result.slow_interval_ms = intervals_ms[intervals_ms.size() * 9 / 10];
  }
  std::printf(
      "%s: %zu notes heard, %zu paired with a key lighting; 9 pictures in 10 at most "
      "%.1f ms apart:",
      run.c_str(), onsets.size(), result.offsets.size(), result.slow_interval_ms);
  for (double o : result.offsets) std::printf(" %.1f", o);
  std::printf(" ms\n");
  if (onsets.size() != kNotes || result.offsets.size() < kNotes * 3 / 4) return std::nullopt;
  return result;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
}

// The corrected run shows keys lighting with their notes, within a display frame; the run
// with the correction off shows them earlier by more than that, so the correction is what
// brings them in step.
int Compare(const std::string& corrected_run, const std::string& uncorrected_run) {
  constexpr double kFrameMs = 18;
  const std::optional<Run> corrected = Measure(corrected_run);
  const std::optional<Run> uncorrected = Measure(uncorrected_run);
  if (!corrected || !uncorrected) {
    std::printf("FAIL: notes missing from the sound or the pictures\n");
    return 1;
  }
  const double in_step = Median(corrected->offsets);
  const double early = Median(uncorrected->offsets);
  // A key can light only when a picture is shown: at the display's pace (a picture every
  // retrace) each note is held to a display frame; when the machine shows pictures further
  // apart (a sanitizer build, a loaded machine), a note is held to the time between two
  // pictures and the median to half of it.
  const double spacing_ms = corrected->slow_interval_ms;
  const double note_bound_ms = std::max(kFrameMs, spacing_ms);
  const double median_bound_ms = std::max(kFrameMs, spacing_ms / 2);
  const auto within = std::count_if(corrected->offsets.begin(), corrected->offsets.end(),
                                    [&](double o) { return std::abs(o) <= note_bound_ms; });
  std::printf(
      "median offset: %.1f ms corrected, %.1f ms uncorrected; %td of %zu notes within "
      "%.0f ms\n",
      in_step, early, within, corrected->offsets.size(), note_bound_ms);
  int failures = 0;
  if (std::abs(in_step) > median_bound_ms) {
    std::printf("FAIL: the corrected offset is more than %.0f ms\n", median_bound_ms);
    ++failures;
  }
  if (within + kNotes / 8 < static_cast<std::ptrdiff_t>(corrected->offsets.size())) {
    // One note in eight may meet a picture the machine showed late.
    std::printf("FAIL: more than one note in eight is more than %.0f ms off\n", note_bound_ms);
    ++failures;
  }
  if (in_step - early < kFrameMs) {
    std::printf("FAIL: without the correction the keys are not clearly early\n");
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kavo::e2e

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == "song") return kavo::e2e::WriteSong(args[1]);
  if (args.size() == 3 && args[0] == "watch") return kavo::e2e::Watch(args[1], args[2]);
  if (args.size() == 3 && args[0] == "compare") return kavo::e2e::Compare(args[1], args[2]);
  std::fprintf(stderr,
               "usage: latency_probe song FILE | watch FILE LOG | compare CORRECTED UNCORRECTED\n");
  return 2;
}
