// The play display's writers of the module service: the status-line display programs, the
// note lists, the meter records, the tempo and loop count, and the view's HOME text, all from
// the driver's state as heard, and the channel labels of the song heard.
#include "driver/driver_port.h"
#include "driver/module_service.h"
#include "machine/machine.h"
#include "module/contract.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <span>
#include <string>
#include <string_view>

namespace kavo {
namespace {

constexpr char kNoteViewText[] = "HOME:NOTE VIEW";
constexpr char kControllerViewText[] = "HOME:CONTROLLER VIEW";
constexpr char kRowViewText[] = "HOME:ROW VIEW";

// Keys 24 to 119 (C1 to B8) are the eight octaves of the host's keyboard; the octave digit
// the host shows is then the key's octave in scientific pitch notation.
constexpr int kLowestKey = 24;
constexpr int kHighestKey = 119;

uint8_t NoteByte(int key) { return static_cast<uint8_t>(((key / 12 - 2) << 4) | (key % 12)); }

// Calls fn(key) for the keys of a set that the host shows, lowest first, while it returns true.
template <class Fn>
void ForEachShownKey(const std::bitset<128>& keys, Fn&& fn) {
  const std::array<uint64_t, 2> words = {(keys & std::bitset<128>(~uint64_t{0})).to_ullong(),
                                         (keys >> 64).to_ullong()};
  for (size_t w = 0; w < words.size(); ++w) {
    for (uint64_t bits = words[w]; bits != 0; bits &= bits - 1) {
      const int key = static_cast<int>(64 * w) + std::countr_zero(bits);
      if (key > kHighestKey) return;
      if (key >= kLowestKey && !fn(key)) return;
    }
  }
}

// Builds a status-line display program within its 128 bytes.
class ProgramWriter {
 public:
  void Byte(uint8_t b) {
    if (n_ + 1 <= kRoom) bytes_[n_++] = b;
  }
  void Number(uint8_t code, int value) {
    if (n_ + 3 > kRoom) return;
    bytes_[n_++] = code;
    bytes_[n_++] = static_cast<uint8_t>(value);
    bytes_[n_++] = static_cast<uint8_t>(value >> 8);
  }
  void Text(std::string_view text) { Text(text, text.size()); }
  // A text cut or padded with blanks to width characters.
  void Text(std::string_view text, size_t width) {
    const size_t len = std::min<size_t>(width, 31);
    if (n_ + 1 + len > kRoom) return;
    bytes_[n_++] = static_cast<uint8_t>(kDisplayText | len);
    for (size_t i = 0; i < len; ++i) {
      bytes_[n_++] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    }
  }
  // A label and a number: "VO100 ".
  void Field(std::string_view label, uint8_t code, int value) {
    Text(label);
    Number(code, value);
  }
  void Note(uint8_t note) {
    if (n_ + 2 > kRoom) return;
    bytes_[n_++] = kDisplayNote;
    bytes_[n_++] = note;
  }
  // The program with its end mark.
  std::span<const uint8_t> Finish() {
    bytes_[n_] = static_cast<uint8_t>(kDisplayProgramEnd);
    bytes_[n_ + 1] = static_cast<uint8_t>(kDisplayProgramEnd >> 8);
    return std::span<const uint8_t>(bytes_.data(), n_ + 2);
  }

 private:
  static constexpr size_t kRoom = kDisplayProgramBytes - 2;  // the end mark always fits
  std::array<uint8_t, kDisplayProgramBytes> bytes_{};
  size_t n_ = 0;
};

uint8_t LevelStep(float level) {
  // −54 dB to −18 dB of full scale over the sixteen steps: one channel of a full General MIDI
  // arrangement peaks at about −20 dB with the default volume.
  if (level <= 0.0f) return 0;
  const float db = 20.0f * std::log10(level);
  return static_cast<uint8_t>(std::clamp((db + 54.0f) * 15.0f / 36.0f, 0.0f, 15.0f));
}

// A tracker channel's status line, in the note view or the row view.
void TrackerLine(ProgramWriter& w, const ChannelState& c, const ShownStatus& s, int track,
                 bool note_view) {
  if (note_view) {
    // "@01 Lead square     64 A0F c 5 ": instrument, its name, volume, effect, the note.
    w.Number(kDisplayProgram | 2, c.program);
    w.Text(c.instrument_name.data(), ChannelState::kNameChars + 1);
    w.Number(kDisplayDecimal | 2, c.volume);
    w.Text(c.effect[0] ? c.effect.data() : "...", ChannelState::kEffectChars + 1);
    int key = -1;
    ForEachShownKey(c.held(), [&key](int k) {
      key = k;
      return false;
    });
    w.Note(key < 0 ? kNoNote : NoteByte(key));
  } else {
    // "@01 C-5 01 v64 A0F PN-32 O  3 P  2 R 12 S 6 MUTE": the row's cell, the panning, and
    // where the song is (order, pattern, row, speed), within the 49 columns a line clears.
    w.Number(kDisplayProgram | 2, track + 1);
    w.Text(c.cell.data(), ChannelState::kCellChars + 1);
    w.Field("PN", kDisplaySigned | 2, c.pan - 64);
    w.Field("O", kDisplayDecimal | 3, s.order);
    w.Field("P", kDisplayDecimal | 3, s.pattern);
    w.Field("R", kDisplayDecimal | 3, s.row);
    w.Field("S", kDisplayDecimal | 2, s.speed);
  }
}

}  // namespace

void ModuleService::WriteHomeText(FarPtr shared, uint16_t module_seg) {
  Memory& mem = machine_.memory();
  const uint16_t offset = mem.Read16(shared + shared_offset::kHomeKeyTextOffset);
  if (offset == 0) return;
  // A view's name says what HOME/CLR switches to.
  const bool tracker = driver_.active().family() == Family::kTracker;
  std::string text = view_ == View::kNotes ? kNoteViewText
                     : tracker             ? kRowViewText
                                           : kControllerViewText;
  text.resize(kHomeTextSize - 1, ' ');  // the same length in both views: a redraw erases
  mem.WriteString(MakeFar(module_seg, offset), text);
}

void ModuleService::SwitchMode(FarPtr shared, uint16_t module_seg) {
  view_ = view_ == View::kNotes ? View::kControllers : View::kNotes;
  WriteHomeText(shared, module_seg);
}

ModuleService::MadeOf ModuleService::MadeOfNow() {
  return MadeOf{driver_.heard().AnswersVersion(), view_, track_count_};
}

void ModuleService::TrackDisplay(FarPtr shared, uint8_t track) {
  Memory& mem = machine_.memory();
  const FarPtr out = mem.ReadFar(shared + shared_offset::kDisplayProgramPtr);
  if (out.IsNull()) return;
  MadeProgram* made = track < made_programs_.size() ? &made_programs_[track] : nullptr;
  const MadeOf of = MadeOfNow();
  if (made && made->of == of) {
    mem.CopyIn(out, std::span<const uint8_t>(made->bytes.data(), made->size));
    return;
  }
  ProgramWriter w;
  w.Byte(kDisplayProgramPad);  // blank the rest of the line
  const ShownStatus status = driver_.heard().Status();
  if (track < track_count_ && track < status.channels) {
    const ChannelState c = driver_.heard().Channel(track);
    if (status.family == Family::kTracker) {
      TrackerLine(w, c, status, track, view_ == View::kNotes);
    } else if (view_ == View::kNotes) {
      // "@001 100 c 4 e 4 g 4 ... MUTE": program, volume, up to eight held keys.
      w.Number(kDisplayProgram | 3, c.program + 1);
      w.Number(kDisplayDecimal | 3, c.volume);
      int shown = 0;
      ForEachShownKey(c.held(), [&](int key) {
        w.Note(NoteByte(key));
        return ++shown < 8;
      });
      for (; shown < 8; ++shown) w.Note(kNoNote);
    } else {
      // "CH01 @001 BK  0 VO100 EX127 PN  0 PED MUTE"
      w.Field("CH", kDisplayProgram | 2, track + 1);
      w.Number(kDisplayProgram | 3, c.program + 1);
      w.Field("BK", kDisplayDecimal | 3, c.bank_msb);
      w.Field("VO", kDisplayDecimal | 3, c.volume);
      w.Field("EX", kDisplayDecimal | 3, c.expression);
      w.Field("PN", kDisplaySigned | 2, c.pan - 64);
      w.Text(c.sustain ? "PED " : "    ");
    }
    w.Text(c.muted ? "MUTE" : "    ");
  }
  const std::span<const uint8_t> program = w.Finish();
  mem.CopyIn(out, program);
  if (made) {
    made->of = of;
    std::copy(program.begin(), program.end(), made->bytes.begin());
    made->size = program.size();
  }
}

void ModuleService::TrackNotes(FarPtr shared, uint8_t track) {
  Memory& mem = machine_.memory();
  const FarPtr out_a = mem.ReadFar(shared + shared_offset::kNoteListAPtr);
  const FarPtr out_b = mem.ReadFar(shared + shared_offset::kNoteListBPtr);
  MadeNotes* made = track < made_notes_.size() ? &made_notes_[track] : nullptr;
  const MadeOf of = MadeOfNow();
  if (made && made->of == of) {
    if (!out_a.IsNull()) mem.CopyIn(out_a, made->a);
    if (!out_b.IsNull()) mem.CopyIn(out_b, made->b);
    return;
  }
  std::array<uint8_t, kNoteListBytes> a;
  std::array<uint8_t, kNoteListBytes> b;
  a.fill(kEndOfNoteList);
  b.fill(kEndOfNoteList);
  if (track < track_count_) {
    const ChannelState c = driver_.heard().Channel(track);
    size_t na = 0;
    size_t nb = 0;
    const std::bitset<128> held = c.held();
    ForEachShownKey(held | c.releasing, [&](int key) {
      if (held[key]) {
        if (na < a.size()) a[na++] = NoteByte(key);
      } else if (nb < b.size()) {
        b[nb++] = NoteByte(key);
      }
      return true;
    });
  }
  if (!out_a.IsNull()) mem.CopyIn(out_a, a);
  if (!out_b.IsNull()) mem.CopyIn(out_b, b);
  if (made) *made = MadeNotes{of, a, b};
}

void ModuleService::NoteLyricChange(FarPtr shared) {
  const DriverPort::HeardLyric heard = driver_.heard_lyric();
  if (heard.line == noted_lyric_line_ && heard.start == noted_lyric_start_) return;
  noted_lyric_line_ = heard.line;
  noted_lyric_start_ = heard.start;
  NoteInfoChange(machine_.memory(), shared);
}

void ModuleService::KeepModuleLabels(FarPtr shared, uint16_t module_seg) {
  Memory& mem = machine_.memory();
  const uint16_t offset = mem.Read16(shared + shared_offset::kChannelLabelOffset);
  // The image lies from segment offset 4 (after the heap's block header) for imageSize bytes;
  // only the bitmaps inside it are the module's.
  const uint32_t image_end = 4u + mem.Read16(shared + shared_offset::kImageSize);
  const uint32_t room = offset >= 4 && offset < image_end ? image_end - offset : 0;
  const size_t count = std::min<size_t>(kMaxChannels, room / kChannelLabelBytes);
  label_table_ = MakeFar(module_seg, offset);
  module_labels_.resize(count);
  for (size_t i = 0; i < count * kChannelLabelBytes; ++i) {
    module_labels_[i / kChannelLabelBytes][i % kChannelLabelBytes] =
        mem.Read8(label_table_ + static_cast<uint16_t>(i));
  }
  labels_written_.assign(count, {});
  labels_of_.reset();
}

void ModuleService::WriteChannelLabels(FarPtr shared, const ShownStatus& status) {
  const std::pair song{status.start_count, status.backend_switches};
  if (labels_of_ == song) return;
  labels_of_ = song;
  const Backend& backend = driver_.heard().backend();
  bool changed = false;
  for (size_t ch = 0; ch < labels_written_.size(); ++ch) {
    const int channel = static_cast<int>(ch);
    changed |= WriteLabel(ch, channel < track_count_ ? backend.channel_label(channel).view() : "");
  }
  if (changed) machine_.memory().Write8(shared + shared_offset::kLabelsChanged, 1);
}

void ModuleService::PutBackModuleLabels() {
  for (size_t ch = 0; ch < labels_written_.size(); ++ch) WriteLabel(ch, "");
  labels_of_.reset();
}

bool ModuleService::WriteLabel(size_t channel, std::string_view label) {
  if (label == labels_written_[channel]) return false;
  labels_written_[channel] = label;
  machine_.memory().CopyIn(label_table_ + static_cast<uint16_t>(channel * kChannelLabelBytes),
                           label.empty() ? module_labels_[channel] : DrawLabel(label));
  return true;
}

void ModuleService::Frame(FarPtr shared) {
  NoteLyricChange(shared);
  HeardState& heard = driver_.heard();
  const ShownStatus status = heard.Status();
  WriteChannelLabels(shared, status);
  Memory& mem = machine_.memory();
  const FarPtr meters = mem.ReadFar(shared + shared_offset::kMeterDataPtr);
  if (meters.IsNull()) return;
  const bool tracker = status.family == Family::kTracker;
  const auto peaks = heard.TakeNoteOnPeaks();
  for (int ch = 0; ch < track_count_; ++ch) {
    const ChannelState c = ch < status.channels ? heard.Channel(ch) : ChannelState{};
    const FarPtr rec = meters + static_cast<uint16_t>(kMeterRecordBytes * ch);
    const uint8_t level = LevelStep(c.level);
    if (tracker && level > 0) {
      // A tracker note may sound for as long as its sample loops: the bar stands at the heard
      // level, and falls only when the sound does.
      const uint8_t bar = mem.Read8(rec);
      if (bar == kNoBar || level > bar) mem.Write8(rec, level);
    }
    if (peaks[ch] > 0) {
      // The bar rises with the loudness of the note struck: MIDI's velocity, volume and
      // expression; a tracker note's volume.
      const float loud =
          tracker ? peaks[ch] / 127.0f
                  : peaks[ch] / 127.0f * std::sqrt(c.volume / 127.0f * c.expression / 127.0f);
      const auto height = static_cast<uint8_t>(std::clamp(std::lround(loud * 15.0f), 0l, 15l));
      const uint8_t bar = mem.Read8(rec);
      if (bar == kNoBar || height > bar) mem.Write8(rec, height);
    }
    mem.Write8(rec + 1, level);
    // Knob glyphs 1 (full left) to 9 (full right); 0, the empty circle, for an unused channel.
    const uint8_t knob = c.used ? static_cast<uint8_t>(1 + (c.pan * 8 + 63) / 127) : 0;
    mem.Write8(rec + 2, static_cast<uint8_t>(knob | (c.muted ? kKnobHighlight : 0)));
  }
}

uint16_t ModuleService::TempoLoop() {
  const ShownStatus s = driver_.heard().Status();
  if (!s.loaded) return 0;
  const auto tempo = static_cast<uint8_t>(std::min(s.tempo_bpm, 255));
  const auto loops = static_cast<uint8_t>(std::min(s.loop_count, 255));
  return static_cast<uint16_t>((tempo << 8) | loops);
}

}  // namespace kavo
