// A video file written through FFmpeg's libraries: H.264 (libx264) with AAC in MP4 and in
// Matroska, VP9 (libvpx) with Opus in WebM. It is written under a temporary name beside its
// own and renamed when finished, so that its name never holds half a file.
#pragma once

#include "frontend/video/yuv_picture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavo {

enum class VideoContainer { kMp4, kMatroska, kWebm };

// The container a file name asks for by its extension (.mp4, .mkv, .webm, any case).
std::optional<VideoContainer> ContainerOf(std::string_view path);

struct VideoFormat {
  VideoContainer container = VideoContainer::kMp4;
  int width = 0;
  int height = 0;
  // One picture lasts frame_num / frame_den seconds; pictures are numbered in these units.
  int frame_num = 1;
  int frame_den = 60;
  // Samples: 16-bit stereo at this rate.
  int audio_rate_hz = 48'000;
  bool verbose = false;  // the libraries' own messages on standard error
};

class VideoFile {
 public:
  VideoFile();
  // A file not finished is removed.
  ~VideoFile();
  VideoFile(const VideoFile&) = delete;
  VideoFile& operator=(const VideoFile&) = delete;

  // Creates the temporary file and sets up the encoders; false with error() when it cannot.
  bool Open(const std::string& path, const VideoFormat& format);
  // The picture shown from picture number `index` on (numbers only grow).
  bool WriteVideo(const YuvPlanes& picture, int64_t index);
  // Interleaved samples, following those before.
  bool WriteAudio(std::span<const int16_t> samples);
  // Encodes what the encoders hold back, completes the file and gives it its name.
  bool Finish();
  // Removes the temporary file.
  void Abandon();

  // What failed, for "cannot write FILE: ..." (the library's or the system's words).
  const std::string& error() const;
  // The temporary name while the file is written.
  const std::string& temporary_path() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo
