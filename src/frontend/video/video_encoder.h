// What the video file asks of its encoding side, which lives in a module of its own
// (kavo-video.so, the one user of FFmpeg's libraries) loaded when the first video is made.
#pragma once

#include "frontend/video/video_file.h"

#include <cstdint>
#include <span>
#include <string>

namespace kavo {

// The calls of VideoFile, one for one.
class VideoEncoder {
 public:
  virtual ~VideoEncoder() = default;
  virtual bool Open(const std::string& path, const VideoFormat& format) = 0;
  virtual bool WriteVideo(const YuvPlanes& picture, int64_t index) = 0;
  virtual bool WriteAudio(std::span<const int16_t> samples) = 0;
  virtual bool Finish() = 0;
  virtual void Abandon() = 0;
  virtual const std::string& error() const = 0;
  virtual const std::string& temporary_path() const = 0;
};

// The module's one entry: a new encoder, owned by the caller.
using MakeVideoEncoder = VideoEncoder*();
inline constexpr const char* kMakeVideoEncoderName = "kavo_make_video_encoder";
inline constexpr const char* kVideoModuleName = "kavo-video.so";

}  // namespace kavo
