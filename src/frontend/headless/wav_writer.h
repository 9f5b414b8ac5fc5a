// A WAV file of 16-bit PCM, written as samples arrive; the sizes are filled in on Close.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kavo {

class WavWriter {
 public:
  WavWriter() = default;
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // False when the file cannot be created.
  bool Open(const std::string& path, int rate_hz, int channels);
  // Interleaved samples. A file stops growing at the format's 4 GiB limit (truncated()).
  void Write(std::span<const int16_t> samples);
  // Writes the sizes and closes; false when anything failed to reach the file.
  bool Close();

  bool is_open() const { return file_ != nullptr; }
  uint64_t frames_written() const { return data_bytes_ / (2 * uint64_t(channels_)); }
  bool truncated() const { return truncated_; }

 private:
  std::FILE* file_ = nullptr;
  int rate_hz_ = 48000;
  int channels_ = 2;
  uint64_t data_bytes_ = 0;
  bool failed_ = false;
  bool truncated_ = false;
};

}  // namespace kavo
