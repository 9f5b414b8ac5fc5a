// What some families' back ends can do beyond the controls every back end has. The driver finds
// them on its back ends (dynamic_cast) and offers them to the module-service layer, so that
// neither names a family.
#pragma once

#include <string>
#include <string_view>

namespace kavo {

class DriverFiles;

// Plays with a soundfont chosen from a list (the MIDI family).
class SoundfontUser {
 public:
  // Takes the soundfont at path in place of the one before; false when it cannot be used.
  virtual bool LoadSoundfont(const std::string& path) = 0;
  // A soundfont is loaded or taken to load; its name is its path (empty for none).
  virtual bool has_soundfont() const = 0;
  virtual std::string soundfont() const = 0;
  // Why the last soundfont tried could not be loaded.
  virtual std::string soundfont_error() const = 0;

 protected:
  ~SoundfontUser() = default;
};

// Has lines of lyrics sung as the song goes (the status's lyric_line counts them).
class LyricSource {
 public:
  // Line n of the song loaded; empty when there is none.
  virtual std::string lyric(int line) const = 0;
  virtual bool has_lyrics() const = 0;

 protected:
  ~LyricSource() = default;
};

// Reads a file by its name as well as its bytes (the AdLib family: formats told apart by their
// extensions, instrument banks in files beside the song).
class NamedFileReader {
 public:
  // The file the next Load reads: its DOS path, and the driver's file access for the files
  // beside it (null for none). Without it, a file is read by its bytes alone.
  virtual void SetSource(std::string_view dos_path, DriverFiles* files) = 0;

 protected:
  ~NamedFileReader() = default;
};

}  // namespace kavo
