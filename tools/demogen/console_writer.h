// Writes console music files whose code is a tiny player program of our own: NSF and NSFE (6502,
// the NES APU), GBS (the Game Boy's CPU and APU), SPC (the SNES's sound CPU and DSP), KSS (the
// MSX's Z80 and PSG), AY (the ZX Spectrum 128's), HES (the PC Engine's PSG) and SAP (the Atari's
// POKEY). Each song is a script of register writes at the console's frames, which the player's
// play routine reads and writes to the sound chip. Used by demogen for the demo file and by the
// tests and benchmarks for their fixtures.
#pragma once

#include "demogen/smf_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavo::demo {

// A song: chip register writes between waits of whole play calls (frames). NSF registers count
// from $4000, GBS registers from $FF00 (0x10 to 0x3F). The script's end idles, or jumps back
// to the loop point.
class ChipScript {
 public:
  ChipScript& Write(uint8_t reg, uint8_t value);
  ChipScript& Wait(int frames);
  // Another script's writes and waits (not its loop point).
  ChipScript& Then(const ChipScript& writes);
  // Where the end goes on from; a wait must follow it before the end.
  ChipScript& Loop();
  // The script as the player reads it, placed at address base.
  Bytes Stream(uint16_t base) const;

 private:
  Bytes bytes_;
  std::optional<size_t> loop_;
};

struct ConsoleTags {
  std::string game, author, copyright;
};

// NES: 1,789,773 Hz CPU. Periods of the APU's tone channels for a frequency.
constexpr double kNesCpuHz = 1'789'773.0;
uint16_t NesSquarePeriod(double hz);
uint16_t NesTrianglePeriod(double hz);
double NesSquareHz(uint16_t period);
double NesTriangleHz(uint16_t period);
// NES APU register offsets from $4000.
constexpr uint8_t kNesSquare1 = 0x00, kNesSquare2 = 0x04, kNesTriangle = 0x08, kNesNoise = 0x0C,
                  kNesStatus = 0x15;
// A held tone on a square (channel 0 or 1; volume 0 to 15) or the triangle.
void NesSquareTone(ChipScript& s, int channel, uint16_t period, int volume = 15);
void NesTriangleTone(ChipScript& s, uint16_t period);

Bytes Nsf(const std::vector<ChipScript>& songs, const ConsoleTags& tags);

struct NsfeSong {
  ChipScript script;
  std::string title;
  int length_ms = -1;  // none when negative
};
Bytes Nsfe(const std::vector<NsfeSong>& songs, const ConsoleTags& tags);

// Game Boy: a square's and the wave channel's frequency registers for a frequency.
uint16_t GbSquareRegister(double hz);
uint16_t GbWaveRegister(double hz);
double GbSquareHz(uint16_t reg);
double GbWaveHz(uint16_t reg);
// Sound on, both outputs at full volume, every channel to both.
void GbSoundOn(ChipScript& s);
// A held tone on square 1 or 2 (channel 0 or 1), or on the wave channel playing a triangle.
void GbSquareTone(ChipScript& s, int channel, uint16_t reg);
void GbWaveTone(ChipScript& s, uint16_t reg);

Bytes Gbs(const std::vector<ChipScript>& songs, const ConsoleTags& tags);

// An SPC whose DSP plays a looping 16-sample square on each voice at its pitch register (0x1000:
// 32 kHz, a 2 kHz tone); its program keys the voices on and waits. length_s in the ID666 tag.
Bytes Spc(const std::vector<uint16_t>& pitches, const std::string& song, const ConsoleTags& tags,
          int length_s);
double SpcSquareHz(uint16_t pitch);

// MSX: the PSG (AY-3-8910) at 1,789,772.5 Hz; its registers count from 0. A held tone on
// channel 0 to 2 alone, at full volume.
constexpr double kMsxPsgHz = 1'789'772.5;
uint16_t MsxPsgPeriod(double hz);
double MsxPsgHz(uint16_t period);
void MsxPsgTone(ChipScript& s, int channel, uint16_t period);
// A KSS (its extended form, which holds the song count) whose Z80 player writes the PSG.
Bytes Kss(const std::vector<ChipScript>& songs);

// Atari 8-bit: POKEY on the PAL machine's 1,773,447 Hz clock, its 64 kHz base (the clock / 28);
// registers count from $D200. A pure tone on channel 0 to 3 at full volume.
constexpr double kPokeyHz = 1'773'447.0;
uint8_t PokeyDivider(double hz);
double PokeyHz(uint8_t divider);
void PokeyTone(ChipScript& s, int channel, uint8_t divider);
// A SAP (type B) whose 6502 player writes POKEY; tags as AUTHOR, NAME and DATE.
Bytes Sap(const std::vector<ChipScript>& songs, const ConsoleTags& tags, const std::string& song);

// PC Engine: the PSG on the 3,579,545 Hz clock; its registers count from $0800 (0 selects the
// channel). A held square on channel 0 to 5 at full volume.
constexpr double kPcEngineHz = 3'579'545.0;
uint16_t PcEnginePeriod(double hz);
double PcEngineHz(uint16_t period);
void PcEngineTone(ChipScript& s, int channel, uint16_t period);
// An HES whose player runs on the video chip's vertical-blank interrupt.
Bytes Hes(const std::vector<ChipScript>& songs);

// ZX Spectrum 128: the PSG at 1,773,400 Hz, written as the MSX's is (MsxPsgTone).
constexpr double kSpectrumPsgHz = 1'773'400.0;
uint16_t SpectrumPsgPeriod(double hz);
double SpectrumPsgHz(uint16_t period);
// An AY file (the emulated kind) whose Z80 player writes the PSG; songs named "Song 1" ...
Bytes Ay(const std::vector<ChipScript>& songs, const std::string& author);

// For the benchmarks: the Game Boy's four voices changing chords every third of a second,
// looping; and all eight DSP voices of an SPC holding a chord.
Bytes ChordsGbs();
Bytes ChordSpc();

// "Yankee Doodle" (traditional): melody and a harmony on the squares, bass on the triangle and a
// beat on the noise channel; it loops.
Bytes YankeeDoodleNsf();

}  // namespace kavo::demo
