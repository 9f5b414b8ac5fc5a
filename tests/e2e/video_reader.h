// A video file decoded back through FFmpeg's libraries, for the tests of --video: its streams,
// each picture as RGB with its time, and the sound as samples with theirs.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kavo::e2e {

struct VideoStreams {
  std::string video_codec, audio_codec;
  int width = 0, height = 0;
  double frame_rate = 0;  // pictures a second, as the stream gives its rate
  int pictures = 0;
  double video_start_s = 0;  // the first picture's time
  double video_end_s = 0;    // the last picture's time plus its duration
  double audio_end_s = 0;    // the last sample's time
  std::vector<float> sound;  // the louder of the two channels, from time 0, at 48 kHz
  std::string error;
};

// One decoded picture: RGB bytes, row after row, and its time.
struct DecodedPicture {
  int index = 0;
  double time_s = 0;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* Pixel(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// Decodes every picture (handed to on_picture in order) and all of the sound.
inline VideoStreams ReadVideo(const std::string& path,
                              const std::function<void(const DecodedPicture&)>& on_picture) {
  VideoStreams out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "cannot open " + path;
    return out;
  }
  avformat_find_stream_info(format, nullptr);
  AVCodecContext* decoders[2] = {nullptr, nullptr};  // video, audio
  int indices[2] = {-1, -1};
  for (int kind = 0; kind < 2; ++kind) {
    const AVMediaType type = kind == 0 ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO;
    const int index = av_find_best_stream(format, type, -1, -1, nullptr, 0);
    if (index < 0) continue;
    indices[kind] = index;
    const AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    decoders[kind] = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoders[kind], stream->codecpar);
    decoders[kind]->pkt_timebase = stream->time_base;
    avcodec_open2(decoders[kind], codec, nullptr);
    (kind == 0 ? out.video_codec : out.audio_codec) = codec->name;
  }
  if (indices[0] >= 0) {
    const AVStream* v = format->streams[indices[0]];
    out.width = v->codecpar->width;
    out.height = v->codecpar->height;
    out.frame_rate = av_q2d(v->r_frame_rate);
  }
  SwsContext* scaler = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  DecodedPicture picture;
  const auto take = [&](int kind) {
    while (avcodec_receive_frame(decoders[kind], frame) >= 0) {
      const AVRational base = format->streams[indices[kind]]->time_base;
      const double time_s = frame->best_effort_timestamp * av_q2d(base);
      if (kind == 0) {
        if (scaler == nullptr) {
          // The file's own colours: BT.709, limited range, into full-range RGB; each chroma
          // sample for its own 2x2 pixels.
          scaler = sws_getContext(frame->width, frame->height, AV_PIX_FMT_YUV420P, frame->width,
                                  frame->height, AV_PIX_FMT_RGB24, SWS_POINT | SWS_ACCURATE_RND,
                                  nullptr, nullptr, nullptr);
          const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
          sws_setColorspaceDetails(scaler, bt709, 0, bt709, 1, 0, 1 << 16, 1 << 16);
        }
        if (out.pictures == 0) out.video_start_s = time_s;
        picture.index = out.pictures++;
        picture.time_s = time_s;
        picture.width = frame->width;
        picture.height = frame->height;
        picture.rgb.resize(size_t(frame->width) * frame->height * 3);
        uint8_t* to[] = {picture.rgb.data()};
        const int stride[] = {frame->width * 3};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, to, stride);
        out.video_end_s = time_s + 1 / out.frame_rate;
        if (on_picture) on_picture(picture);
      } else {
        const size_t first = static_cast<size_t>(std::lround(time_s * frame->sample_rate));
        if (out.sound.size() < first + frame->nb_samples)
          out.sound.resize(first + frame->nb_samples);
        for (int i = 0; i < frame->nb_samples; ++i) {
          float level = 0;
          for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
            const float s = frame->format == AV_SAMPLE_FMT_FLTP
                                ? reinterpret_cast<const float*>(frame->extended_data[c])[i]
                            : frame->format == AV_SAMPLE_FMT_FLT
                                ? reinterpret_cast<const float*>(
                                      frame->extended_data[0])[i * frame->ch_layout.nb_channels + c]
                                : 0.0f;
            level = std::max(level, std::abs(s));
          }
          out.sound[first + i] = level;
        }
        out.audio_end_s = time_s + double(frame->nb_samples) / frame->sample_rate;
      }
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    for (int kind = 0; kind < 2; ++kind) {
      if (decoders[kind] != nullptr && packet->stream_index == indices[kind]) {
        avcodec_send_packet(decoders[kind], packet);
        take(kind);
      }
    }
    av_packet_unref(packet);
  }
  for (int kind = 0; kind < 2; ++kind) {
    if (decoders[kind] == nullptr) continue;
    avcodec_send_packet(decoders[kind], nullptr);
    take(kind);
    avcodec_free_context(&decoders[kind]);
  }
  sws_freeContext(scaler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return out;
}

}  // namespace kavo::e2e
