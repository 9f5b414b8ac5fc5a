// The OPL family in a log (YM3526, YM3812, Y8950, YMF262): rendered by AdPlug's Nuked OPL3
// emulator at 48 kHz, the display read from the registers (sound::OplState), a channel muted by
// clearing its key-on bit (sound::OplMutes). Nine channels and the five rhythm drums, or the
// OPL3's eighteen. The OPL2's waveform select (01h bit 5) is honoured (without it every operator
// is a sine, as on the chip); the YM3526 and Y8950 have sines alone. The Y8950's ADPCM is not
// played: its FM part is.
#pragma once

#include "driver/logs/register_log.h"
#include "machine/sound/chip.h"
#include "machine/sound/opl_state.h"

#include <memory>
#include <string_view>
#include <vector>

class CNemuopl;

namespace kavo::logs {

class OplChip : public sound::Chip {
 public:
  explicit OplChip(const LogChip& chip);
  ~OplChip() override;
  std::string_view name() const override { return ChipName(kind_); }
  void Reset() override;
  void Write(int port, uint8_t reg, uint8_t value) override;
  void Render(float* out, size_t frames) override;
  int channel_count() const override;
  sound::ChipChannel channel(int index) const override;
  std::string_view channel_name(int index) const override;
  void SetMuted(int index, bool muted) override;

 private:
  // A channel of the chip to sound::OplState's numbering (the drums after its melodic ones).
  int StateIndex(int index) const;
  void Forward(int bank, uint8_t reg);
  bool Opl3() const { return kind_ == ChipKind::kYmf262; }

  ChipKind kind_;
  std::unique_ptr<CNemuopl> emulator_;
  sound::OplState state_;
  sound::OplMutes mutes_;
  std::vector<int16_t> pcm_;
};

}  // namespace kavo::logs
