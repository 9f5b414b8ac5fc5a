// The least a program that shows the music as it plays can cost, for comparison with KAVO:
// it loads the module, wakes at the display's rate (56.42 Hz) and renders the module's sound
// in batches of BATCH frames as it falls due, and does nothing else. Built and run by
// tracker_whole_process.sh.
//
// Usage: tracker_floor MODULE BATCH_FRAMES SECONDS
#include <libopenmpt/libopenmpt.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tracker_floor MODULE BATCH_FRAMES SECONDS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  const long batch = std::max(1L, std::atol(argv[2]));
  const auto length = std::chrono::duration<double>(std::atof(argv[3]));
  constexpr int kRateHz = 48000;
  constexpr auto kRetrace = std::chrono::nanoseconds(17'724'000);

  openmpt::module module(file.data(), file.size());
  module.set_repeat_count(-1);
  std::vector<short> sound(2 * static_cast<size_t>(batch));
  const auto start = std::chrono::steady_clock::now();
  long rendered = 0;
  for (auto wake = start; wake - start < length; wake += kRetrace) {
    const double due = std::chrono::duration<double>(wake - start).count() * kRateHz;
    while (rendered <= due) {
      module.read_interleaved_stereo(kRateHz, static_cast<size_t>(batch), sound.data());
      rendered += batch;
    }
    std::this_thread::sleep_until(wake + kRetrace);
  }
  return 0;
}
