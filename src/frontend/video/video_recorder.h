// A headless run's pictures and sound as a video file. Every displayed frame and every
// rendered sample goes into it, each stamped from the machine's virtual time: picture n is the
// screen during frame n (from n retraces on), sample k is at k / 48 kHz, so picture and sound
// cannot drift apart. The machine's thread only copies the rows that changed; the conversion
// and the encoders each have a thread of their own (and the video encoder several more).
#pragma once

#include "frontend/video/video_file.h"
#include "machine/frame_composer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace kavo {

class Machine;

struct VideoSettings {
  std::string path;
  std::optional<uint64_t> length_ns;  // the video's length; empty: until the music is over
  int scale = 2;
  bool aspect = false;
  bool sixty_fps = false;  // 60 pictures a second instead of the display's own rate
  bool verbose = false;
};

// What the recorder asks of the rest of the run.
struct VideoSource {
  std::function<bool()> music_over;        // the songs have ended: the video ends
  std::function<std::string()> song_name;  // for the progress line
};

class VideoRecorder {
 public:
  VideoRecorder(Machine& machine, VideoSettings settings, VideoSource source);
  // Ends the encoder's thread; a file not finished is removed.
  ~VideoRecorder();
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;

  // Creates the file; from then on every frame goes into it. Called before the program starts,
  // at the machine's time 0. Ctrl-C ends the video where it is. Returns an error, or empty.
  std::string Start();
  // The sound as the machine renders it (its audio tap).
  void TakeAudio(std::span<const int16_t> samples);

  // After the program has stopped: the video ends at the moment it was ended (or now) and the
  // file is completed under its name.
  enum class Outcome { kComplete, kInterrupted, kFailed };
  Outcome Finish();
  const std::string& error() const { return error_; }
  // The recorder ended the run (the music was over, the length reached, Ctrl-C, a failure).
  bool ended_run() const { return end_ns_.has_value(); }

  // Picture numbers and their times: the first picture at or after time_ns, in nanoseconds.
  static int64_t FirstPictureAt(uint64_t time_ns, int frame_num, int frame_den);

 private:
  // From the machine's thread to the converter's.
  struct Item {
    enum class Kind { kPicture, kAudio, kEnd } kind = Kind::kPicture;
    uint64_t time_ns = 0;  // picture: when it is shown from; end: when the video ends
    int first_row = 0;     // picture: the rows that changed, from first_row
    std::vector<uint32_t> pixels;
    std::vector<int16_t> samples;
  };
  // From the converter's thread to the encoder's: a converted picture (planes Y, Cb, Cr one
  // after the other), shared by the picture numbers that show it.
  using Planes = std::shared_ptr<std::vector<uint8_t>>;
  struct Output {
    Item::Kind kind = Item::Kind::kPicture;
    int64_t index = 0;
    Planes planes;
    std::vector<int16_t> samples;
  };

  void Frame();
  void Picture(uint64_t time_ns);
  void End(uint64_t time_ns);
  // A queue from one thread to the next, bounded in pictures: Put waits for room.
  template <typename T>
  struct Queue {
    std::deque<T> entries;
    int pictures = 0;
  };
  template <typename T>
  void Put(Queue<T>& queue, T entry);
  template <typename T>
  T Take(Queue<T>& queue);
  void Push(Item item) { Put(items_, std::move(item)); }
  void SendAudio();
  // The converter's thread: pictures into planes, each for its picture numbers.
  void Convert();
  // The held picture for every picture number before time_ns.
  void ShowHeldUntil(uint64_t time_ns);
  void PushOutput(Output output) { Put(outputs_, std::move(output)); }
  // The encoder's thread; planes: the size and strides of the pictures.
  void Encode(YuvPlanes planes);
  void Fail();
  void ShowProgress(bool last);

  Machine& machine_;
  VideoSettings settings_;
  VideoSource source_;
  VideoFormat format_;
  VideoFile file_;
  YuvPicture picture_;
  // The composed picture: only the rows that changed since the last frame are copied.
  FrameComposer composer_;

  std::optional<uint64_t> end_ns_;
  uint64_t audio_frames_taken_ = 0;
  std::vector<int16_t> audio_;
  bool started_ = false;

  // Both queues are bounded: a thread that runs ahead waits for the next.
  std::mutex mutex_;
  std::condition_variable changed_;
  Queue<Item> items_;
  std::vector<std::vector<uint32_t>> spare_;  // picture buffers the converter is done with
  Queue<Output> outputs_;
  std::atomic<bool> failed_{false};
  std::string error_;  // the encoder thread's, read after it has ended
  std::thread converter_, encoder_;

  // The converter's thread.
  int64_t next_index_ = 0;
  Planes held_;                 // the picture shown until the next one's time
  std::vector<Planes> planes_;  // buffers of converted pictures, free when only here

  // The progress line.
  bool show_progress_ = false;
  uint64_t wall_start_ns_ = 0;
  uint64_t last_progress_ns_ = 0;

  struct Signals;
  std::unique_ptr<Signals> signals_;
};

}  // namespace kavo
