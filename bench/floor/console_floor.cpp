// The floor of playing console music: the file opened in libgme and its song rendered once at
// 48 kHz, nothing else, woken at a fixed rate and rendering the frames due since (as KAVO's
// headless real time does), for SECONDS of wall time. WHAT says what is rendered instead:
//   mixed   the floor: the song, all voices, at 48 kHz (the default)
//   voices  the console back end's per-voice emulators alone: one per voice, the others muted,
//           at its per-voice rate
//   player  the console back end itself (the mixed emulator, the per-voice ones and their
//           analysis), without the program
// `console_floor --write DIR` writes the benchmark's GBS and SPC (BENCH.GBS, BENCH.SPC) to DIR.
//
// Usage: console_floor FILE BATCH_FRAMES SECONDS [WHAT]
#include "demogen/console_writer.h"
#include "driver/console/console_player.h"
#include "gme_song.h"
#include "paced.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <gme/gme.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using kavo::demo::Bytes;

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    const std::string dir = argv[2];
    return Write(dir + "/BENCH.GBS", kavo::demo::ChordsGbs()) &&
                   Write(dir + "/BENCH.SPC", kavo::demo::ChordSpc())
               ? 0
               : 1;
  }
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: console_floor FILE BATCH_FRAMES SECONDS [mixed|voices|player]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file(std::istreambuf_iterator<char>(in), {});
  const size_t batch = std::strtoul(argv[2], nullptr, 10);
  const double seconds = std::strtod(argv[3], nullptr);
  const std::string what = argc == 5 ? argv[4] : "mixed";
  constexpr int kRate = kavo::Backend::kRateHz;

  // Each renders `frames` 48 kHz frames into out (stereo) or adds their sum to the checksum.
  std::function<void(size_t, std::vector<int16_t>&)> render;
  std::vector<Music_Emu*> emus;
  uint64_t done = 0, voice_done = 0;  // voices: 48 kHz frames asked for, voice frames made
  int voice_rate = 0;
  kavo::console::Player player;
  const auto open = [&](int rate) { return kavo::bench::OpenGmeSong(file, rate); };
  if (what == "mixed") {
    emus.push_back(open(kRate));
    render = [&](size_t frames, std::vector<int16_t>& out) {
      out.resize(frames * 2);
      gme_play(emus[0], static_cast<int>(out.size()), out.data());
    };
  } else if (what == "voices") {
    Music_Emu* probe = open(kRate);
    const int voices = probe ? gme_voice_count(probe) : 0;
    voice_rate = probe ? kavo::console::VoiceRateHz(probe) : 0;
    if (probe) gme_delete(probe);
    for (int v = 0; v < voices; ++v) {
      emus.push_back(open(voice_rate));
      if (emus.back()) gme_mute_voices(emus.back(), ~(1 << v));
    }
    render = [&](size_t frames, std::vector<int16_t>& out) {
      done += frames;
      const uint64_t due = done * static_cast<uint64_t>(voice_rate) / kRate;
      out.resize(static_cast<size_t>(due - voice_done) * 2);
      voice_done = due;
      for (Music_Emu* emu : emus) gme_play(emu, static_cast<int>(out.size()), out.data());
    };
  } else if (what == "player") {
    kavo::PlayerSettings forever;
    forever.loops_before_fade = kavo::PlayerSettings::kLoopForEver;
    player.SetSettings(forever);
    if (player.Load(file) != kavo::LoadError::kNone) emus.push_back(nullptr);
    render = [&](size_t frames, std::vector<int16_t>& out) {
      out.resize(frames * 2);
      player.Render(out.data(), frames);
      for (int ch = 0; ch < player.channel_count(); ++ch) player.channel(ch);
    };
  } else {
    std::fprintf(stderr, "console_floor: no such thing to render: %s\n", what.c_str());
    return 2;
  }
  for (Music_Emu* emu : emus) {
    if (!emu) {
      std::fprintf(stderr, "console_floor: libgme cannot play %s\n", argv[1]);
      return 1;
    }
  }

  std::vector<int16_t> sound;
  kavo::bench::RenderPaced(batch, seconds, [&](size_t frames) {
    render(frames, sound);
    double sum = 0;
    for (const int16_t s : sound) sum += s;
    return sum;
  });
  for (Music_Emu* emu : emus) gme_delete(emu);
  return 0;
}
