#include "frontend/headless/headless_runner.h"

#include "frontend/headless/wav_writer.h"
#include "frontend/text_util.h"
#include "machine/machine.h"

#include <cstdio>
#include <optional>

namespace kavo {
namespace {

// The exit status of a run that Ctrl-C ended, as a shell reports one ended by SIGINT.
constexpr int kInterruptedStatus = 130;

}  // namespace

int RunHeadless(Machine& machine, const LauncherOptions& options,
                const std::vector<ScriptCommand>& script, const ProgramEntry& program,
                const VideoSource& video_source) {
  WavWriter wav;
  if (options.wav_file) {
    if (!wav.Open(*options.wav_file, AudioSink::kRateHz, AudioSink::kChannels)) {
      std::fprintf(stderr, "kavo: cannot write %s: %s\n", Printable(*options.wav_file).c_str(),
                   wav.error().c_str());
      return 1;
    }
  }
  std::optional<VideoRecorder> video;
  if (options.video_file) {
    VideoSettings settings;
    settings.path = *options.video_file;
    settings.length_ns = options.video_length_ns;
    settings.scale = options.video_scale.value_or(2);
    settings.aspect = options.aspect.value_or(false);
    settings.sixty_fps = options.video_sixty_fps;
    settings.verbose = options.verbose;
    video.emplace(machine, std::move(settings), video_source);
    if (std::string error = video->Start(); !error.empty()) {
      std::fprintf(stderr, "kavo: cannot write %s: %s\n", Printable(*options.video_file).c_str(),
                   Printable(error).c_str());
      return 1;
    }
  }
  if (wav.is_open() || video) {
    machine.audio().SetTap([&wav, &video](std::span<const int16_t> samples) {
      if (wav.is_open()) wav.Write(samples);
      if (video) video->TakeAudio(samples);
    });
  }

  // A video goes on after the script, until it ends.
  KeyScriptRunner runner(machine, script, !video);
  runner.Start();
  int status = 0;
  bool stopped = false;
  try {
    status = program();
  } catch (const MachineStopped&) {
    stopped = true;
  }
  // The sound up to the moment the run ended.
  machine.audio().Flush(machine.now_ns());
  machine.audio().SetTap(nullptr);

  bool ok = true;
  if (wav.is_open()) {
    if (wav.truncated()) std::fprintf(stderr, "kavo: the WAV file stopped at its 4 GiB limit\n");
    if (!wav.Close()) {
      std::fprintf(stderr, "kavo: cannot write %s: %s\n", Printable(*options.wav_file).c_str(),
                   wav.error().c_str());
      ok = false;
    }
  }
  bool interrupted = false;
  if (video) {
    // The video ended the run: that is its normal end, not a script that ended first.
    if (video->ended_run()) stopped = false;
    const VideoRecorder::Outcome outcome = video->Finish();
    if (outcome == VideoRecorder::Outcome::kFailed) {
      std::fprintf(stderr, "kavo: cannot write %s: %s\n", Printable(*options.video_file).c_str(),
                   Printable(video->error()).c_str());
      ok = false;
    }
    interrupted = outcome == VideoRecorder::Outcome::kInterrupted;
  }
  if (runner.failed()) {
    std::fprintf(stderr, "kavo: %s\n", Printable(runner.error()).c_str());
    return 1;
  }
  if (!ok) return 1;
  if (interrupted) return kInterruptedStatus;
  if (stopped) return 2;
  // A failed start-up has said so already.
  if (!runner.finished() && !machine.dos().exit_status()) {
    std::fprintf(stderr, "kavo: the %s ended with %zu script command(s) not run\n",
                 video && video->ended_run() ? "video" : "program", runner.commands_left());
  }
  return status;
}

}  // namespace kavo
