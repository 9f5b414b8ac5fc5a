// A record of the pictures the window shows, for measuring them against the sound: for each,
// the host's steady-clock time in nanoseconds (8 bytes, little-endian) after it was presented,
// then planes B, R, G and I (32,000 bytes each).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace kavo {

class FrameLog {
 public:
  FrameLog() = default;
  ~FrameLog();
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  bool Open(const std::string& path);
  // Does nothing unless open.
  void Write(uint64_t shown_ns, std::span<const uint8_t> planes);

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace kavo
