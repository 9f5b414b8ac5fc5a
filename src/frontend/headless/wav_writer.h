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

  // False when the file cannot be created (a FIFO or a device is none: the sizes are written
  // last, by seeking back to the header).
  bool Open(const std::string& path, int rate_hz, int channels);
  // Interleaved samples. A file stops growing at the format's 4 GiB limit (truncated()).
  void Write(std::span<const int16_t> samples);
  // Writes the sizes, flushes and closes; false when anything failed to reach the file, at
  // whichever write, flush or close the system said so.
  bool Close();
  // Why Open or Close failed ("is a device", "No space left on device").
  const std::string& error() const { return error_; }

  bool is_open() const { return file_ != nullptr; }
  uint64_t frames_written() const { return data_bytes_ / (2 * uint64_t(channels_)); }
  bool truncated() const { return truncated_; }

 private:
  // Keeps the reason of the first failed step (errno, set by it).
  void Check(bool ok);

  std::FILE* file_ = nullptr;
  int rate_hz_ = 48000;
  int channels_ = 2;
  uint64_t data_bytes_ = 0;
  std::string error_;  // the first failure; empty while all is well
  bool truncated_ = false;
};

}  // namespace kavo
