/*
 * Forwards the calls on a video file to an encoder made by a shared library loaded at run time.
 * The first Open loads that module, fetches its factory function and keeps the encoder it makes;
 * before that, writing and finishing return false and Abandon does nothing. The factory is shared
 * by the whole process, while an encoder belongs to one VideoFile.
 */
#include "frontend/video/video_file.h"

#include "frontend/video/video_encoder.h"

#include <algorithm>
#include <cctype>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

// The encoding module: installed under the library directory, at this path from the program's
// own directory; in the build tree at the build's own path.
#ifndef KAVO_INSTALLED_VIDEO_MODULE_DIR
#define KAVO_INSTALLED_VIDEO_MODULE_DIR "../lib/kavo"
#endif
#ifndef KAVO_BUILD_VIDEO_MODULE
#define KAVO_BUILD_VIDEO_MODULE "kavo-video.so"
#endif

namespace kavo {
namespace {

namespace fs = std::filesystem;

std::string VideoModulePath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // With the default directory, a program at /usr/bin/kavo looks for
    // /usr/lib/kavo/kavo-video.so.
    const fs::path installed =
        (exe.parent_path() / KAVO_INSTALLED_VIDEO_MODULE_DIR / kVideoModuleName).lexically_normal();
    if (fs::is_regular_file(installed, ec)) return installed.string();
  }
  return KAVO_BUILD_VIDEO_MODULE;
}

// Loaded once, on the first video, and kept for the rest of the run. Empty with the loader's
// words in `error` when the module cannot be loaded.
MakeVideoEncoder* EncoderMaker(std::string& error) {
  static std::once_flag once;
  static MakeVideoEncoder* make = nullptr;
  static std::string failure;
  // A failure is kept as well: later calls report the same words and do not try to load again.
  std::call_once(once, [] {
    const std::string path = VideoModulePath();
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in the
    // middle of a video.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      make = reinterpret_cast<MakeVideoEncoder*>(::dlsym(module, kMakeVideoEncoderName));
    }
    if (make == nullptr) {
      // Covers both dlopen and dlsym, whichever failed last.
      const char* why = ::dlerror();
      failure = "the video encoder cannot be loaded: " + std::string(why ? why : path);
    }
  });
  if (make == nullptr) error = failure;
  return make;
}

}  // namespace

std::optional<VideoContainer> ContainerOf(std::string_view path) {
  // Only the last extension counts, dot included: "a.mp4.webm" is WebM, and a file named just
  // ".mp4" has none.
  const std::string ext = fs::path(path).extension().string();
  std::string lower(ext.size(), ' ');
  std::transform(ext.begin(), ext.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == ".mp4") return VideoContainer::kMp4;
  if (lower == ".mkv") return VideoContainer::kMatroska;
  if (lower == ".webm") return VideoContainer::kWebm;
  return std::nullopt;
}

struct VideoFile::Impl {
  std::unique_ptr<VideoEncoder> encoder;
  std::string error;  // before there is an encoder
  std::string no_path;
};

VideoFile::VideoFile() : impl_(std::make_unique<Impl>()) {}
VideoFile::~VideoFile() = default;

// Once an encoder exists its own error is the one reported; impl_->error then holds nothing newer
// than a failed load.
const std::string& VideoFile::error() const {
  return impl_->encoder ? impl_->encoder->error() : impl_->error;
}
const std::string& VideoFile::temporary_path() const {
  return impl_->encoder ? impl_->encoder->temporary_path() : impl_->no_path;
}

bool VideoFile::Open(const std::string& path, const VideoFormat& format) {
  // A second Open on the same object goes to the encoder already made.
  if (!impl_->encoder) {
    MakeVideoEncoder* make = EncoderMaker(impl_->error);
    if (make == nullptr) return false;
    impl_->encoder.reset(make());
  }
  return impl_->encoder->Open(path, format);
}

bool VideoFile::WriteVideo(const YuvPlanes& picture, int64_t index) {
  return impl_->encoder && impl_->encoder->WriteVideo(picture, index);
}

bool VideoFile::WriteAudio(std::span<const int16_t> samples) {
  return impl_->encoder && impl_->encoder->WriteAudio(samples);
}

bool VideoFile::Finish() { return impl_->encoder && impl_->encoder->Finish(); }

void VideoFile::Abandon() {
  if (impl_->encoder) impl_->encoder->Abandon();
}

}  // namespace kavo
