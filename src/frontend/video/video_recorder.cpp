#include "frontend/video/video_recorder.h"

#include "frontend/video/progress_line.h"
#include "machine/machine.h"
#include "machine/wall_clock.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace kavo {
namespace {

// Pictures waiting for the encoder's thread at most: the machine waits rather than run ahead.
constexpr int kMaxQueuedPictures = 8;
constexpr uint64_t kProgressEveryNs = 250'000'000;
constexpr int64_t kNsPerSecond = 1'000'000'000;

volatile std::sig_atomic_t interrupted = 0;

}  // namespace

// Ctrl-C (or a polite kill) ends the video where it is; a second one ends KAVO at once. A file
// size limit reached is a failed write, not the end of the process.
struct VideoRecorder::Signals {
  struct sigaction old_int {
  }, old_term{}, old_xfsz{};
  Signals() {
    interrupted = 0;
    struct sigaction stop {};
    stop.sa_handler = [](int) { interrupted = 1; };
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, &old_int);
    sigaction(SIGTERM, &stop, &old_term);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &old_xfsz);
  }
  ~Signals() {
    sigaction(SIGINT, &old_int, nullptr);
    sigaction(SIGTERM, &old_term, nullptr);
    sigaction(SIGXFSZ, &old_xfsz, nullptr);
  }
};

int64_t VideoRecorder::FirstPictureAt(uint64_t time_ns, int frame_num, int frame_den) {
  // Picture k is shown from k * num / den seconds: the least k with k * num * 1e9 >= t * den.
  using Wide = unsigned __int128;
  const Wide step = Wide(uint64_t(frame_num)) * kNsPerSecond;
  const Wide at = Wide(time_ns) * uint64_t(frame_den);
  return static_cast<int64_t>((at + step - 1) / step);
}

VideoRecorder::VideoRecorder(Machine& machine, VideoSettings settings, VideoSource source)
    : machine_(machine),
      settings_(std::move(settings)),
      source_(std::move(source)),
      picture_(settings_.scale, settings_.aspect) {}

VideoRecorder::~VideoRecorder() {
  if (converter_.joinable()) {
    // Not finished: the threads stop, and the file is removed with file_.
    failed_ = true;
    Item end;
    end.kind = Item::Kind::kEnd;
    Push(std::move(end));
    converter_.join();
    encoder_.join();
  }
  if (started_) machine_.SetFrameHook(nullptr);
}

std::string VideoRecorder::Start() {
  const std::optional<VideoContainer> container = ContainerOf(settings_.path);
  if (!container) return "a video file's name ends in .mp4, .mkv or .webm";
  format_.container = *container;
  format_.width = picture_.width();
  format_.height = picture_.height();
  if (settings_.sixty_fps) {
    format_.frame_num = 1;
    format_.frame_den = 60;
  } else {
    // The display's own rate, exactly: a picture lasts one retrace period.
    format_.frame_num = static_cast<int>(Machine::kVsyncPeriodNs);
    format_.frame_den = static_cast<int>(kNsPerSecond);
  }
  format_.audio_rate_hz = AudioSink::kRateHz;
  format_.verbose = settings_.verbose;
  if (!file_.Open(settings_.path, format_)) return file_.error();

  started_ = true;
  signals_ = std::make_unique<Signals>();
  show_progress_ = ::isatty(STDERR_FILENO) == 1;
  wall_start_ns_ = WallNs();
  encoder_ = std::thread([this, layout = picture_.planes()] { Encode(layout); });
  converter_ = std::thread([this] { Convert(); });
  machine_.SetFrameHook([this] { Frame(); });
  return {};
}

void VideoRecorder::Frame() {
  if (end_ns_) return;
  // The retrace this call is for: stepped time may have run a little past it in a slice.
  const uint64_t time = machine_.now_ns() / Machine::kVsyncPeriodNs * Machine::kVsyncPeriodNs;
  // The program draws a frame just after its retrace: what the screen holds at the next one is
  // the picture of the frame gone by, from its retrace on. So a picture is what a shot during
  // its frame shows, and a key lights in the frame in which its note is heard.
  Picture(time - Machine::kVsyncPeriodNs);
  // A length given is the video's, whether the music goes on or not.
  const bool music_over = !settings_.length_ns && source_.music_over && source_.music_over();
  if (settings_.length_ns && time >= *settings_.length_ns) {
    End(*settings_.length_ns);
  } else if (interrupted || failed_ || music_over) {
    End(time);
  } else {
    ShowProgress(false);
  }
}

void VideoRecorder::Picture(uint64_t time_ns) {
  SendAudio();
  Item item;
  item.kind = Item::Kind::kPicture;
  item.time_ns = time_ns;
  const FrameComposer::Rows rows = composer_.Update(machine_.display());
  if (!rows.empty()) {
    item.first_row = rows.first;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        item.pixels = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    const auto pixels = composer_.pixels().subspan(size_t(rows.first) * Display::kWidth,
                                                   size_t(rows.end - rows.first) * Display::kWidth);
    item.pixels.assign(pixels.begin(), pixels.end());
  }
  Push(std::move(item));
}

void VideoRecorder::End(uint64_t time_ns) {
  end_ns_ = time_ns;
  machine_.RequestStop();
}

void VideoRecorder::TakeAudio(std::span<const int16_t> samples) {
  if (!started_) return;
  uint64_t frames = samples.size() / AudioSink::kChannels;
  if (end_ns_) {
    const uint64_t last = AudioSink::FramesAt(*end_ns_);
    frames = std::min(frames, last > audio_frames_taken_ ? last - audio_frames_taken_ : 0);
  }
  audio_.insert(audio_.end(), samples.begin(),
                samples.begin() + static_cast<ptrdiff_t>(frames * AudioSink::kChannels));
  audio_frames_taken_ += frames;
}

void VideoRecorder::SendAudio() {
  if (audio_.empty()) return;
  Item item;
  item.kind = Item::Kind::kAudio;
  item.samples = std::move(audio_);
  audio_.clear();
  Push(std::move(item));
}

template <typename T>
void VideoRecorder::Put(Queue<T>& queue, T entry) {
  std::unique_lock lock(mutex_);
  if (entry.kind == Item::Kind::kPicture) {
    changed_.wait(lock, [&] { return queue.pictures < kMaxQueuedPictures || failed_; });
    ++queue.pictures;
  }
  queue.entries.push_back(std::move(entry));
  lock.unlock();
  changed_.notify_all();
}

template <typename T>
T VideoRecorder::Take(Queue<T>& queue) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return !queue.entries.empty(); });
  T entry = std::move(queue.entries.front());
  queue.entries.pop_front();
  if (entry.kind == Item::Kind::kPicture) --queue.pictures;
  lock.unlock();
  changed_.notify_all();
  return entry;
}

VideoRecorder::Outcome VideoRecorder::Finish() {
  if (!started_) return Outcome::kFailed;
  // The program ended by itself: the video ends with it.
  if (!end_ns_) End(machine_.now_ns());
  SendAudio();
  Item end;
  end.kind = Item::Kind::kEnd;
  end.time_ns = *end_ns_;
  Push(std::move(end));
  converter_.join();
  encoder_.join();
  machine_.SetFrameHook(nullptr);
  ShowProgress(true);
  const bool was_interrupted = interrupted != 0;
  signals_.reset();
  if (failed_) {
    file_.Abandon();
    return Outcome::kFailed;
  }
  return was_interrupted ? Outcome::kInterrupted : Outcome::kComplete;
}

void VideoRecorder::ShowHeldUntil(uint64_t time_ns) {
  if (!held_) return;
  const int64_t end = FirstPictureAt(time_ns, format_.frame_num, format_.frame_den);
  for (; next_index_ < end; ++next_index_) {
    Output output;
    output.index = next_index_;
    output.planes = held_;
    PushOutput(std::move(output));
  }
}

void VideoRecorder::Convert() {
  while (true) {
    Item item = Take(items_);
    if (failed_) {
      // After a failure the rest is only taken off the queue.
    } else if (item.kind == Item::Kind::kAudio) {
      Output output;
      output.kind = Item::Kind::kAudio;
      output.samples = std::move(item.samples);
      PushOutput(std::move(output));
    } else {
      ShowHeldUntil(item.time_ns);
    }
    if (item.kind == Item::Kind::kEnd) {
      Output end;
      end.kind = Item::Kind::kEnd;
      PushOutput(std::move(end));
      break;
    }
    if (item.kind != Item::Kind::kPicture || failed_) continue;
    if (!held_ || !item.pixels.empty()) {
      picture_.Update(item.first_row, item.pixels);
      // The converted picture in a buffer no picture number waiting to be encoded still uses.
      const auto free = std::find_if(planes_.begin(), planes_.end(),
                                     [](const Planes& p) { return p.use_count() == 1; });
      if (free != planes_.end()) {
        held_ = *free;
      } else {
        held_ = planes_.emplace_back(std::make_shared<std::vector<uint8_t>>());
      }
      const YuvPlanes p = picture_.planes();
      held_->assign(p.y.begin(), p.y.end());
      held_->insert(held_->end(), p.cb.begin(), p.cb.end());
      held_->insert(held_->end(), p.cr.begin(), p.cr.end());
    }
    if (!item.pixels.empty()) {
      std::lock_guard lock(mutex_);
      spare_.push_back(std::move(item.pixels));
    }
  }
  held_.reset();
}

void VideoRecorder::Fail() {
  std::lock_guard lock(mutex_);
  if (!failed_) error_ = file_.error();
  failed_ = true;
}

void VideoRecorder::Encode(YuvPlanes planes) {
  const size_t luma = planes.y.size(), chroma = planes.cb.size();
  while (true) {
    Output output = Take(outputs_);
    if (output.kind == Item::Kind::kEnd) {
      if (!failed_ && !file_.Finish()) Fail();
      break;
    }
    if (failed_) continue;
    bool ok = true;
    if (output.kind == Item::Kind::kAudio) {
      ok = file_.WriteAudio(output.samples);
    } else {
      const std::span<const uint8_t> bytes(*output.planes);
      planes.y = bytes.subspan(0, luma);
      planes.cb = bytes.subspan(luma, chroma);
      planes.cr = bytes.subspan(luma + chroma, chroma);
      ok = file_.WriteVideo(planes, output.index);
    }
    if (!ok) Fail();
  }
  changed_.notify_all();
}

void VideoRecorder::ShowProgress(bool last) {
  if (!show_progress_) return;
  const uint64_t now = WallNs();
  if (!last && now - last_progress_ns_ < kProgressEveryNs) return;
  last_progress_ns_ = now;
  VideoProgress progress;
  if (source_.song_name) progress.song = source_.song_name();
  progress.virtual_ns = end_ns_ && last ? *end_ns_ : machine_.now_ns();
  progress.length_ns = settings_.length_ns;
  progress.wall_seconds = static_cast<double>(now - wall_start_ns_) / 1e9;
  // The line is written again in place; the last one stays.
  std::fprintf(stderr, "\r%s\x1b[K%s", ProgressLine(progress).c_str(), last ? "\n" : "");
  std::fflush(stderr);
}

}  // namespace kavo
