#include "driver/formats.h"

#include "driver/adlib/adlib_format.h"
#include "driver/console/console_format.h"
#include "driver/logs/logs_format.h"
#include "driver/midi/player.h"
#include "driver/midi/smf.h"
#include "driver/tracker/tracker_player.h"
#ifdef KAVO_STANDIN_FAMILY
#include "driver/standin/notes.h"
#endif

#include <algorithm>
#include <cctype>

namespace kavo {
namespace {

std::string WhyNotMidi(std::span<const uint8_t> bytes) {
  switch (midi::ParseSmf(bytes).error) {
    case LoadError::kNone:
      return {};
    case LoadError::kNotMidi:
      return "not a Standard MIDI File";
    case LoadError::kNoData:
      return "holds no notes to play";
    default:
      return "a damaged MIDI file";
  }
}

// Tracker modules come last: a file no other family claims is given to libopenmpt.
const Format kFormats[] = {
    {"MIDI", midi::kSmfExtensions, midi::IsSmf, midi::SmfTitle, nullptr,
     [](const FormatContext& c) -> std::unique_ptr<Backend> {
       return std::make_unique<midi::Player>(c.soundfonts);
     },
     WhyNotMidi},
    {"register log", logs::kExtensions, logs::IsLog, logs::Title, nullptr, logs::Make,
     logs::WhyNot},
    {"AdLib song", adlib::kExtensions, adlib::IsAdlib, adlib::Title, adlib::SongCount, adlib::Make,
     adlib::WhyNot},
    {"console music", console::kExtensions, console::IsConsoleMusic, console::Title,
     console::SongCount, console::Make, console::WhyNot},
#ifdef KAVO_STANDIN_FAMILY
    {"notes", standin::kExtensions, standin::IsNotes, standin::Title, standin::SongCount,
     standin::Make, standin::WhyNot},
#endif
    {"tracker module", tracker::kModuleExtensions, nullptr, tracker::QuickModuleTitle, nullptr,
     [](const FormatContext&) -> std::unique_ptr<Backend> {
       return std::make_unique<tracker::Player>();
     },
     [](std::span<const uint8_t> bytes) {
       return tracker::ModuleTitle(bytes) ? std::string() : std::string("a damaged module");
     }},
};

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::span<const Format> Formats() { return kFormats; }

const Format* FormatByExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find_first_of("\\/", dot) != std::string_view::npos) {
    return nullptr;
  }
  const std::string ext = Lowered(name.substr(dot + 1));
  for (const Format& f : kFormats) {
    if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) return &f;
  }
  return nullptr;
}

const Format& FormatOf(std::string_view name, std::span<const uint8_t> bytes) {
  for (const Format& f : kFormats) {
    if (f.probe && f.probe(bytes)) return f;
  }
  // A file named as a family's that is not one gets that family's message.
  if (const Format* by_name = FormatByExtension(name)) return *by_name;
  return std::end(kFormats)[-1];
}

int SongCount(const Format& format, std::span<const uint8_t> bytes) {
  return format.song_count ? std::max(format.song_count(bytes), 1) : 1;
}

std::string DosExtensionList() {
  std::string list;
  for (const Format& f : kFormats) {
    for (const std::string_view ext : f.extensions) {
      std::string dos(ext.substr(0, 3));
      for (char& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      dos.resize(3, ' ');
      bool listed = false;
      for (size_t i = 0; i < list.size() && !listed; i += 3) listed = list.compare(i, 3, dos) == 0;
      if (!listed) list += dos;
    }
  }
  return list;
}

}  // namespace kavo
