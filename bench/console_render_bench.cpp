// The console family's cost per second of music, against its floor: libgme rendering the song
// once at 48 kHz (Floor); the back end's per-voice emulators alone, one a voice at its per-voice
// rate with the other voices muted, in the back end's blocks (Voices); and the back end itself, the
// mixed emulator, the per-voice ones and their analysis (Player). For the demo NSF (five voices), a
// GBS (four) and an SPC (eight).
#include "demogen/console_writer.h"
#include "driver/console/console_player.h"
#include "floor/gme_song.h"

#include <benchmark/benchmark.h>

#include <gme/gme.h>
#include <vector>

namespace {

using kavo::demo::Bytes;
constexpr int kRate = kavo::Backend::kRateHz;

Bytes File(int which) {
  return which == 0   ? kavo::demo::YankeeDoodleNsf()
         : which == 1 ? kavo::demo::ChordsGbs()
                      : kavo::demo::ChordSpc();
}

void Label(benchmark::State& state) {
  state.SetLabel(state.range(0) == 0   ? "NSF, per second of music"
                 : state.range(0) == 1 ? "GBS, per second of music"
                                       : "SPC, per second of music");
}

void BM_ConsoleFloor(benchmark::State& state) {
  Music_Emu* emu = kavo::bench::OpenGmeSong(File(static_cast<int>(state.range(0))), kRate);
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    for (int done = 0; done < kRate; done += 1024) {
      gme_play(emu, static_cast<int>(out.size()), out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  gme_delete(emu);
  Label(state);
}
BENCHMARK(BM_ConsoleFloor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ConsoleVoices(benchmark::State& state) {
  const Bytes file = File(static_cast<int>(state.range(0)));
  Music_Emu* probe = kavo::bench::OpenGmeSong(file, kRate);
  std::vector<Music_Emu*> voices;
  const int rate = kavo::console::VoiceRateHz(probe);
  for (int v = 0; v < gme_voice_count(probe); ++v) {
    voices.push_back(kavo::bench::OpenGmeSong(file, rate));
    gme_mute_voices(voices.back(), ~(1 << v));
  }
  gme_delete(probe);
  constexpr int kStep = kavo::console::Player::kVoiceAheadFrames;
  std::vector<int16_t> out(2 * kStep);
  for (auto _ : state) {
    for (int done = 0; done < rate; done += kStep) {
      for (Music_Emu* emu : voices) gme_play(emu, static_cast<int>(out.size()), out.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  for (Music_Emu* emu : voices) gme_delete(emu);
  Label(state);
}
BENCHMARK(BM_ConsoleVoices)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ConsolePlayer(benchmark::State& state) {
  kavo::console::Player player;
  kavo::PlayerSettings forever;
  forever.loops_before_fade = kavo::PlayerSettings::kLoopForEver;
  player.SetSettings(forever);
  if (player.Load(File(static_cast<int>(state.range(0)))) != kavo::LoadError::kNone) {
    state.SkipWithError("the file did not load");
    return;
  }
  std::vector<int16_t> out(2 * 1024);
  for (auto _ : state) {
    for (int done = 0; done < kRate; done += 1024) player.Render(out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  Label(state);
}
BENCHMARK(BM_ConsolePlayer)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
