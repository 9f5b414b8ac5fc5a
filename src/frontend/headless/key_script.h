// Key scripts of the headless runner: commands separated by newlines or ';', run on the
// machine's virtual time.
//   wait N | wait Nms         N frames (vertical syncs) or N milliseconds
//   key K | key SHIFT+F1      press and release (held for one frame), with modifiers
//   down K | up K             hold and let go (for SHIFT-held keys)
//   lock KANA on|off, lock CAPS on|off
//   shot FILE.png             the screen as the user sees it
//   dump FILE                 the four planes, the palette and the layer switches, raw
// '#' starts a comment that runs to the end of the line.
#pragma once

#include "frontend/pc98_key_state.h"
#include "machine/machine.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

struct ScriptCommand {
  enum class Kind { kWait, kKey, kDown, kUp, kLock, kShot, kDump };
  Kind kind = Kind::kWait;
  uint64_t wait_ns = 0;
  std::vector<uint8_t> keys;  // scan codes: the modifiers first, the key last
  uint8_t lock_bit = 0;       // Keyboard::kCaps or Keyboard::kKana
  bool lock_on = false;
  std::string path;
  int line = 0;
};

struct ParsedScript {
  std::vector<ScriptCommand> commands;
  std::string error;  // empty when the whole script parsed
  bool ok() const { return error.empty(); }
};

ParsedScript ParseKeyScript(std::string_view text);

// The raw dump: planes B, R, G and I (32,000 bytes each), the 16 palette entries as green, red,
// blue (one byte each, 0-15), then the graphics and text layer switches (one byte each).
bool WriteDisplayDump(Machine& machine, const std::string& path);

// Plays a script on a machine's clock. Each command runs from a machine event, so it lands
// at the same virtual moment in every run.
class KeyScriptRunner {
 public:
  static constexpr uint64_t kKeyHoldNs = Machine::kVsyncPeriodNs;  // one frame

  // stop_at_end: the run ends with the script (not when a video goes on after it).
  KeyScriptRunner(Machine& machine, std::vector<ScriptCommand> commands, bool stop_at_end = true);
  // Schedules the first command at the machine's present time. At the end of the script (with
  // stop_at_end) or when a shot or dump cannot be written the machine is asked to stop.
  void Start();

  bool finished() const { return next_ >= commands_.size() && !pending_release_; }
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  size_t commands_left() const { return commands_.size() - next_; }
  const Pc98KeyState& keys() const { return keys_; }

 private:
  void Step();
  void Press(const std::vector<uint8_t>& keys);
  void Release(const std::vector<uint8_t>& keys);
  void Fail(std::string message);

  Machine& machine_;
  std::vector<ScriptCommand> commands_;
  bool stop_at_end_;
  size_t next_ = 0;
  bool pending_release_ = false;
  std::vector<uint8_t> held_by_key_;
  Pc98KeyState keys_;
  std::string error_;
};

}  // namespace kavo
