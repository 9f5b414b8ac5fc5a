// A sound chip of the machine: written at its registers as a program would, and rendered into
// 48 kHz stereo. The machine's chips know nothing of files or of KAVO; a player of register logs
// and, later, the machine's own I/O ports drive them through this interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavo::sound {

inline constexpr int kOutputRate = 48000;

// One channel of a chip as a display shows it.
struct ChipChannel {
  // A note is held: FM, any operator keyed on; SSG, tone or noise on with a level above 0.
  bool key_on = false;
  bool releasing = false;     // sounding after its key-off (the envelope's release)
  double frequency_hz = 0.0;  // the tone's pitch from the registers; 0 when unpitched
  float level = 0.0f;         // the channel's own output level, 0 to about 1 (a decaying peak)
  int pan = 0;                // -1 left, 0 both, +1 right
  // The channel's loudness as the status line shows it: FM 0 to 127 (127 - carrier TL), SSG 0
  // to 15.
  int volume = 0;
  char instrument[16] = {};  // a short text: "AL4 FB5", "TONE+NOISE ENV", "BD", "ADPCM"
};

class Chip {
 public:
  virtual ~Chip() = default;
  virtual std::string_view name() const = 0;  // "YM2608", "YM2203", "AY-3-8910"
  virtual void Reset() = 0;
  // A register write: port 0 or 1 (the chip's A1 line: OPNA's second bank), register, value.
  virtual void Write(int port, uint8_t reg, uint8_t value) = 0;
  // Adds frames of 48 kHz stereo into out (interleaved float, left then right, full scale 1.0),
  // advancing the chip by as much.
  virtual void Render(float* out, size_t frames) = 0;
  virtual int channel_count() const = 0;
  virtual ChipChannel channel(int index) const = 0;
  virtual std::string_view channel_name(int index) const = 0;  // "FM1", "SSG2", "RHY", "ADPCM"
  // The channel is silent in the sound; the others are untouched.
  virtual void SetMuted(int index, bool muted) = 0;
  // The stereo sides a channel's output reaches, as a board wires a chip's output pins (two mono
  // chips panned apart, say); both by default, and kept through Reset. Where the chip mixes its
  // channels before its output, the sides are the whole chip's.
  virtual void SetSides(int index, bool left, bool right) { (void)index, (void)left, (void)right; }
};

}  // namespace kavo::sound
