#include "frontend/sdl/frame_log.h"

#include "machine/host_file.h"

namespace kavo {

FrameLog::~FrameLog() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FrameLog::Open(const std::string& path) {
  if (file_ != nullptr) std::fclose(file_);
  std::string error;
  file_ = CreateHostFile(path, error);
  return file_ != nullptr;
}

void FrameLog::Write(uint64_t shown_ns, std::span<const uint8_t> planes) {
  if (file_ == nullptr) return;
  uint8_t stamp[8];
  for (int i = 0; i < 8; ++i) stamp[i] = static_cast<uint8_t>(shown_ns >> (8 * i));
  std::fwrite(stamp, 1, sizeof stamp, file_);
  std::fwrite(planes.data(), 1, planes.size(), file_);
}

}  // namespace kavo
