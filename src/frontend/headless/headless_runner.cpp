#include "frontend/headless/headless_runner.h"

#include "frontend/headless/wav_writer.h"
#include "frontend/text_util.h"
#include "machine/machine.h"

#include <cstdio>

namespace kavo {

int RunHeadless(Machine& machine, const LauncherOptions& options,
                const std::vector<ScriptCommand>& script, const ProgramEntry& program) {
  WavWriter wav;
  if (options.wav_file) {
    if (!wav.Open(*options.wav_file, AudioSink::kRateHz, AudioSink::kChannels)) {
      std::fprintf(stderr, "kavo: cannot write %s: %s\n", Printable(*options.wav_file).c_str(),
                   wav.error().c_str());
      return 1;
    }
    machine.audio().SetTap([&wav](std::span<const int16_t> samples) { wav.Write(samples); });
  }

  KeyScriptRunner runner(machine, script);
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
  if (runner.failed()) {
    std::fprintf(stderr, "kavo: %s\n", Printable(runner.error()).c_str());
    return 1;
  }
  if (!ok) return 1;
  if (stopped) return 2;
  // A failed start-up has said so already.
  if (!runner.finished() && !machine.dos().exit_status()) {
    std::fprintf(stderr, "kavo: the program ended with %zu script command(s) not run\n",
                 runner.commands_left());
  }
  return status;
}

}  // namespace kavo
