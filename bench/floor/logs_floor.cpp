// The floor of playing a register log: the file read and its chips rendered by the machine's
// cores at 48 kHz, nothing else, woken at a fixed rate and rendering the frames due since (as
// KAVO's headless real time does), for SECONDS of wall time. The log loops for ever.
//
// Usage: logs_floor FILE BATCH_FRAMES SECONDS
#include "driver/logs/chip_registry.h"
#include "driver/logs/readers.h"
#include "paced.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  using namespace kavo;
  if (argc != 4) {
    std::fprintf(stderr, "usage: logs_floor FILE BATCH_FRAMES SECONDS\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> file(std::istreambuf_iterator<char>(in), {});
  const logs::LogRead read = logs::ReadLog(file);
  if (!read.log) {
    std::fprintf(stderr, "logs_floor: %s\n",
                 std::string(logs::LogProblemText(read.problem)).c_str());
    return 1;
  }
  const logs::RegisterLog& log = *read.log;
  std::vector<std::unique_ptr<sound::Chip>> chips;
  for (const logs::LogChip& c : log.chips) chips.push_back(logs::MakeRegisteredChip(c));
  const size_t batch = std::strtoul(argv[2], nullptr, 10);
  const double seconds = std::strtod(argv[3], nullptr);

  std::vector<float> mix;
  uint64_t position = 0, origin = 0;
  size_t next_write = 0, next_blob = 0;
  const uint64_t end = log.FrameOf(log.total_ticks);
  const uint64_t loop = log.loop_tick ? log.FrameOf(*log.loop_tick) : 0;
  kavo::bench::RenderPaced(batch, seconds, [&](size_t frames) {
    mix.assign(frames * 2, 0.0f);
    size_t done = 0;
    while (done < frames) {
      // The writes due now, then the frames up to the next write or the end of the pass.
      while (next_write < log.writes.size() &&
             origin + log.FrameOf(log.writes[next_write].tick) <= position) {
        while (next_blob < log.blobs.size() && log.blobs[next_blob].before <= next_write) {
          const logs::LogBlob& b = log.blobs[next_blob++];
          if (chips[b.chip]) logs::LoadMemoryImage(*chips[b.chip], log.chips[b.chip].kind, b);
        }
        const logs::LogWrite& w = log.writes[next_write++];
        if (chips[w.chip]) chips[w.chip]->Write(w.port, w.reg, w.value);
      }
      if (position >= origin + end) {
        origin = origin + end - loop;
        next_write = log.loop_write;
        next_blob = log.blobs.size();
        continue;
      }
      uint64_t until = origin + end;
      if (next_write < log.writes.size()) {
        until = std::min(until, origin + log.FrameOf(log.writes[next_write].tick));
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(frames - done, until - position));
      for (auto& chip : chips) {
        if (chip) chip->Render(mix.data() + done * 2, n);
      }
      position += n;
      done += n;
    }
    double sum = 0;
    for (const float s : mix) sum += s;
    return sum;
  });
  return 0;
}
