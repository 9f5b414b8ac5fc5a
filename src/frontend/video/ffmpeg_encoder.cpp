// The video writer's encoding side, the one user of FFmpeg's libraries. It is a module of its
// own, loaded only by a run that makes a video: loading FFmpeg's libraries (some 130 shared
// objects) would cost every other run about 25 ms of CPU at its start.
#include "frontend/video/video_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kavo {
namespace {

namespace fs = std::filesystem;

// H.264: a constant quality that keeps one-pixel text sharp (the picture has hard edges and
// flat areas, which cost little at any quality) at a preset fast enough to keep pace with the
// machine on several threads. Thin coloured text has a quarter of its samples in 4:2:0 chroma:
// at the default chroma quantiser it fades towards grey (light blue text on black comes out 25
// steps too red), so chroma is quantised finer than luma.
constexpr const char* kH264Preset = "veryfast";
constexpr const char* kH264Crf = "12";
constexpr const char* kH264Params = "chroma-qp-offset=-4";
// VP9 in constant-quality mode, the real-time speed settings, rows coded in parallel.
constexpr const char* kVp9Crf = "18";
constexpr const char* kVp9Speed = "6";
constexpr int64_t kAacBitRate = 192'000;
constexpr int64_t kOpusBitRate = 128'000;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct CodecContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwrFree {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

struct FfmpegFile {
  std::string path, temp;
  std::string error;
  bool temp_exists = false;
  bool header_written = false;
  AVFormatContext* format = nullptr;
  AVStream* video_stream = nullptr;
  AVStream* audio_stream = nullptr;
  CodecContextPtr video, audio;
  FramePtr picture, samples;
  PacketPtr packet;
  SwrPtr resampler;
  std::vector<int16_t> pending;  // samples short of a whole encoder frame
  int64_t samples_sent = 0;
  int audio_frame_size = 0;

  ~FfmpegFile() {
    if (format != nullptr) {
      if (format->pb != nullptr) avio_closep(&format->pb);
      avformat_free_context(format);
    }
    Remove();
  }
  void Remove() {
    if (temp_exists) ::unlink(temp.c_str());
    temp_exists = false;
  }
  bool Fail(const std::string& what, int code) {
    if (error.empty()) error = what.empty() ? AvError(code) : what + ": " + AvError(code);
    return false;
  }

  bool CreateTemporary() {
    const fs::path target(path);
    std::error_code ec;
    if (fs::is_directory(target, ec)) {
      error = "it is a directory";
      return false;
    }
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    std::string name = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
      error = std::strerror(errno);
      return false;
    }
    // mkstemp makes the file private; the finished video gets the mode any new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    temp = name;
    temp_exists = true;
    return true;
  }

  bool OpenVideo(const VideoFormat& f) {
    const bool vp9 = f.container == VideoContainer::kWebm;
    const AVCodec* codec = avcodec_find_encoder_by_name(vp9 ? "libvpx-vp9" : "libx264");
    if (codec == nullptr) {
      error = std::string("FFmpeg's libavcodec has no ") + (vp9 ? "libvpx-vp9" : "libx264") +
              " encoder";
      return false;
    }
    video.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = video.get();
    c->width = f.width;
    c->height = f.height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{f.frame_num, f.frame_den};
    c->framerate = AVRational{f.frame_den, f.frame_num};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    // YuvPicture takes the mean of each 2x2 block: the chroma sample lies at its centre.
    c->chroma_sample_location = AVCHROMA_LOC_CENTER;
    c->thread_count = 0;  // as many as the encoder finds useful
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (vp9) {
      c->bit_rate = 0;
      av_dict_set(&options, "crf", kVp9Crf, 0);
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", kVp9Speed, 0);
      av_dict_set(&options, "row-mt", "1", 0);
      c->thread_count = static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
    } else {
      av_dict_set(&options, "preset", kH264Preset, 0);
      av_dict_set(&options, "crf", kH264Crf, 0);
      av_dict_set(&options, "x264-params", kH264Params, 0);
    }
    const int opened = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    if (opened < 0) return Fail("the video encoder", opened);
    video_stream = avformat_new_stream(format, nullptr);
    video_stream->time_base = c->time_base;
    video_stream->avg_frame_rate = c->framerate;
    video_stream->sample_aspect_ratio = c->sample_aspect_ratio;
    avcodec_parameters_from_context(video_stream->codecpar, c);
    picture.reset(av_frame_alloc());
    picture->format = c->pix_fmt;
    picture->width = c->width;
    picture->height = c->height;
    picture->color_range = c->color_range;
    picture->color_primaries = c->color_primaries;
    picture->color_trc = c->color_trc;
    picture->colorspace = c->colorspace;
    picture->chroma_location = c->chroma_sample_location;
    const int got = av_frame_get_buffer(picture.get(), 0);
    if (got < 0) return Fail("", got);
    return true;
  }

  bool OpenAudio(const VideoFormat& f) {
    const bool opus = f.container == VideoContainer::kWebm;
    const AVCodec* codec =
        opus ? avcodec_find_encoder_by_name("libopus") : avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (codec == nullptr) {
      error = std::string("FFmpeg's libavcodec has no ") + (opus ? "libopus" : "AAC") + " encoder";
      return false;
    }
    audio.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = audio.get();
    c->sample_rate = f.audio_rate_hz;
    av_channel_layout_default(&c->ch_layout, 2);
    c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    c->bit_rate = opus ? kOpusBitRate : kAacBitRate;
    c->time_base = AVRational{1, f.audio_rate_hz};
    if (format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int opened = avcodec_open2(c, codec, nullptr);
    if (opened < 0) return Fail("the audio encoder", opened);
    audio_stream = avformat_new_stream(format, nullptr);
    audio_stream->time_base = c->time_base;
    avcodec_parameters_from_context(audio_stream->codecpar, c);
    audio_frame_size = c->frame_size > 0 ? c->frame_size : 1024;

    SwrContext* swr = nullptr;
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    int made = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo,
                                   AV_SAMPLE_FMT_S16, f.audio_rate_hz, 0, nullptr);
    resampler.reset(swr);
    if (made >= 0) made = swr_init(swr);
    if (made < 0) return Fail("the sample converter", made);

    samples.reset(av_frame_alloc());
    samples->format = c->sample_fmt;
    samples->sample_rate = c->sample_rate;
    av_channel_layout_copy(&samples->ch_layout, &c->ch_layout);
    samples->nb_samples = audio_frame_size;
    const int got = av_frame_get_buffer(samples.get(), 0);
    if (got < 0) return Fail("", got);
    return true;
  }

  // Takes every packet the encoder has ready into the file.
  bool Drain(AVCodecContext* c, AVStream* stream) {
    while (true) {
      const int got = avcodec_receive_packet(c, packet.get());
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return true;
      if (got < 0) return Fail("encoding", got);
      av_packet_rescale_ts(packet.get(), c->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet.get());
      if (written < 0) return Fail("", written);
    }
  }

  bool Send(AVCodecContext* c, AVStream* stream, const AVFrame* frame) {
    const int sent = avcodec_send_frame(c, frame);
    if (sent < 0) return Fail("encoding", sent);
    return Drain(c, stream);
  }

  // Encodes `count` frames of the pending samples (all of them when fewer are pending).
  bool SendSamples(int count) {
    const int made = av_frame_make_writable(samples.get());
    if (made < 0) return Fail("", made);
    samples->nb_samples = count;
    const uint8_t* in[] = {reinterpret_cast<const uint8_t*>(pending.data())};
    const int converted = swr_convert(resampler.get(), samples->data, count, in, count);
    if (converted < 0) return Fail("the sample converter", converted);
    samples->pts = samples_sent;
    samples_sent += count;
    pending.erase(pending.begin(), pending.begin() + ptrdiff_t{count} * 2);
    return Send(audio.get(), audio_stream, samples.get());
  }
};

class FfmpegEncoder final : public VideoEncoder {
 public:
  bool Open(const std::string& path, const VideoFormat& format) override;
  bool WriteVideo(const YuvPlanes& picture, int64_t index) override;
  bool WriteAudio(std::span<const int16_t> samples) override;
  bool Finish() override;
  void Abandon() override { file_.Remove(); }
  const std::string& error() const override { return file_.error; }
  const std::string& temporary_path() const override { return file_.temp; }

 private:
  FfmpegFile file_;
};

}  // namespace

bool FfmpegEncoder::Open(const std::string& path, const VideoFormat& f) {
  FfmpegFile& m = file_;
  m.path = path;
  if (!f.verbose) av_log_set_level(AV_LOG_QUIET);
  if (!m.CreateTemporary()) return false;
  const char* muxer = f.container == VideoContainer::kMp4        ? "mp4"
                      : f.container == VideoContainer::kMatroska ? "matroska"
                                                                 : "webm";
  // The muxer's name is the temporary one: MP4's fast start reads the file back by it.
  const int made = avformat_alloc_output_context2(&m.format, nullptr, muxer, m.temp.c_str());
  if (made < 0) return m.Fail("", made);
  m.packet.reset(av_packet_alloc());
  if (!m.OpenVideo(f) || !m.OpenAudio(f)) return false;
  const int opened = avio_open(&m.format->pb, m.temp.c_str(), AVIO_FLAG_WRITE);
  if (opened < 0) return m.Fail("", opened);
  AVDictionary* options = nullptr;
  // The index at the front: a player on the web starts before the whole file has come.
  if (f.container == VideoContainer::kMp4) av_dict_set(&options, "movflags", "+faststart", 0);
  const int header = avformat_write_header(m.format, &options);
  av_dict_free(&options);
  if (header < 0) return m.Fail("", header);
  m.header_written = true;
  return true;
}

bool FfmpegEncoder::WriteVideo(const YuvPlanes& p, int64_t index) {
  FfmpegFile& m = file_;
  AVFrame* frame = m.picture.get();
  // The encoder may still hold the last picture: then this one gets a buffer of its own.
  const int made = av_frame_make_writable(frame);
  if (made < 0) return m.Fail("", made);
  const auto copy = [](uint8_t* to, int to_stride, std::span<const uint8_t> from, int stride,
                       int width, int rows) {
    for (int r = 0; r < rows; ++r) {
      std::memcpy(to + ptrdiff_t{r} * to_stride, from.data() + size_t(r) * size_t(stride),
                  size_t(width));
    }
  };
  const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
  copy(frame->data[0], frame->linesize[0], p.y, p.y_stride, p.width, p.height);
  copy(frame->data[1], frame->linesize[1], p.cb, p.chroma_stride, cw, ch);
  copy(frame->data[2], frame->linesize[2], p.cr, p.chroma_stride, cw, ch);
  frame->pts = index;
  return m.Send(m.video.get(), m.video_stream, frame);
}

bool FfmpegEncoder::WriteAudio(std::span<const int16_t> samples) {
  FfmpegFile& m = file_;
  m.pending.insert(m.pending.end(), samples.begin(), samples.end());
  while (m.pending.size() >= size_t(m.audio_frame_size) * 2) {
    if (!m.SendSamples(m.audio_frame_size)) return false;
  }
  return true;
}

bool FfmpegEncoder::Finish() {
  FfmpegFile& m = file_;
  if (!m.header_written) return false;
  // The last, shorter frame of samples: both encoders take one.
  if (!m.pending.empty() && !m.SendSamples(static_cast<int>(m.pending.size() / 2))) return false;
  if (!m.Send(m.video.get(), m.video_stream, nullptr)) return false;
  if (!m.Send(m.audio.get(), m.audio_stream, nullptr)) return false;
  const int trailer = av_write_trailer(m.format);
  if (trailer < 0) return m.Fail("", trailer);
  const int closed = avio_closep(&m.format->pb);
  if (closed < 0) return m.Fail("", closed);
  if (std::rename(m.temp.c_str(), m.path.c_str()) != 0) {
    m.error = std::strerror(errno);
    return false;
  }
  m.temp_exists = false;
  return true;
}

}  // namespace kavo

extern "C" kavo::VideoEncoder* kavo_make_video_encoder() { return new kavo::FfmpegEncoder; }
