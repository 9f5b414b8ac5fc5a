#include "frontend/headless/wav_writer.h"

#include "machine/host_file.h"

#include <array>
#include <cerrno>
#include <vector>

namespace kavo {
namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF size field is 32 bits and counts everything after its own 8 bytes.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderBytes - 8);

void Put16(std::array<uint8_t, kHeaderBytes>& h, size_t at, uint32_t v) {
  h[at] = static_cast<uint8_t>(v);
  h[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::array<uint8_t, kHeaderBytes>& h, size_t at, uint32_t v) {
  Put16(h, at, v & 0xFFFF);
  Put16(h, at + 2, v >> 16);
}

std::array<uint8_t, kHeaderBytes> Header(int rate_hz, int channels, uint32_t data_bytes) {
  std::array<uint8_t, kHeaderBytes> h{};
  const auto tag = [&h](size_t at, const char* text) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(text[i]);
  };
  const uint32_t block = static_cast<uint32_t>(channels) * 2;
  tag(0, "RIFF");
  Put32(h, 4, data_bytes + kHeaderBytes - 8);
  tag(8, "WAVE");
  tag(12, "fmt ");
  Put32(h, 16, 16);  // PCM format chunk
  Put16(h, 20, 1);   // PCM
  Put16(h, 22, static_cast<uint32_t>(channels));
  Put32(h, 24, static_cast<uint32_t>(rate_hz));
  Put32(h, 28, static_cast<uint32_t>(rate_hz) * block);
  Put16(h, 32, block);
  Put16(h, 34, 16);
  tag(36, "data");
  Put32(h, 40, data_bytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() { Close(); }

void WavWriter::Check(bool ok) {
  if (!ok && error_.empty()) error_ = errno != 0 ? HostErrorText(errno) : "a write failed";
}

bool WavWriter::Open(const std::string& path, int rate_hz, int channels) {
  Close();
  file_ = CreateHostFile(path, error_);
  if (file_ == nullptr) return false;
  channels_ = channels;
  data_bytes_ = 0;
  truncated_ = false;
  // Rate and channels stay in the header written now; only the sizes change on Close.
  const auto header = Header(rate_hz, channels, 0);
  errno = 0;
  Check(std::fwrite(header.data(), 1, header.size(), file_) == header.size());
  rate_hz_ = rate_hz;
  return true;
}

void WavWriter::Write(std::span<const int16_t> samples) {
  if (file_ == nullptr || !error_.empty()) return;
  uint64_t bytes = samples.size() * 2;
  if (data_bytes_ + bytes > kMaxDataBytes) {
    truncated_ = true;
    bytes = (kMaxDataBytes - data_bytes_) / (2 * uint64_t(channels_)) * 2 * channels_;
  }
  // Little-endian on every host.
  std::vector<uint8_t> out(bytes);
  for (size_t i = 0; i < bytes / 2; ++i) {
    const auto v = static_cast<uint16_t>(samples[i]);
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
  errno = 0;
  Check(std::fwrite(out.data(), 1, out.size(), file_) == out.size());
  data_bytes_ += bytes;
}

bool WavWriter::Close() {
  if (file_ == nullptr) return error_.empty();
  // Each step is checked on its own: the samples still buffered fail at the flush, the header
  // at the last flush or the close.
  const auto header = Header(rate_hz_, channels_, static_cast<uint32_t>(data_bytes_));
  errno = 0;
  Check(std::fflush(file_) == 0);
  Check(std::fseek(file_, 0, SEEK_SET) == 0);
  Check(std::fwrite(header.data(), 1, header.size(), file_) == header.size());
  Check(std::fflush(file_) == 0);
  Check(std::ferror(file_) == 0);
  Check(std::fclose(file_) == 0);
  file_ = nullptr;
  return error_.empty();
}

}  // namespace kavo
