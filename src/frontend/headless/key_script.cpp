#include "frontend/headless/key_script.h"

#include "frontend/text_util.h"
#include "machine/host_file.h"
#include "machine/pc98_keys.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace kavo {
namespace {

constexpr uint64_t kMaxWait = 100'000'000;  // frames or milliseconds

// "SHIFT+F1" into scan codes.
bool ParseKeys(std::string_view text, std::vector<uint8_t>& keys, std::string& error) {
  while (true) {
    if (const pc98_keys::Key* key = pc98_keys::FindKey(text)) {
      keys.push_back(key->scan);
      return true;
    }
    const size_t plus = text.find('+', 1);
    if (plus == std::string_view::npos || plus + 1 == text.size()) break;
    const pc98_keys::Key* key = pc98_keys::FindKey(text.substr(0, plus));
    if (key == nullptr) {
      error = "unknown key " + Quoted(text.substr(0, plus));
      return false;
    }
    keys.push_back(key->scan);
    text.remove_prefix(plus + 1);
  }
  error = "unknown key " + Quoted(text);
  return false;
}

bool ParseWait(std::string_view arg, uint64_t& ns, std::string& error) {
  bool millis = false;
  if (arg.size() > 2 && Lower(arg.substr(arg.size() - 2)) == "ms") {
    millis = true;
    arg.remove_suffix(2);
  }
  uint64_t n = 0;
  const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), n);
  if (ec != std::errc() || end != arg.data() + arg.size() || arg.empty()) {
    error = "wait needs a number of frames or milliseconds (\"wait 10\", \"wait 250ms\")";
    return false;
  }
  if (n > kMaxWait) {
    error = "wait is longer than 100000000";
    return false;
  }
  ns = millis ? n * 1'000'000 : n * Machine::kVsyncPeriodNs;
  return true;
}

bool ParseCommand(std::string_view text, ScriptCommand& command, std::string& error) {
  const size_t space = text.find_first_of(" \t");
  const std::string word = Lower(text.substr(0, space));
  const std::string_view arg =
      space == std::string_view::npos ? std::string_view{} : Trim(text.substr(space));
  using Kind = ScriptCommand::Kind;
  if (word == "wait") {
    command.kind = Kind::kWait;
    return ParseWait(arg, command.wait_ns, error);
  }
  if (word == "key" || word == "down" || word == "up") {
    command.kind = word == "key" ? Kind::kKey : word == "down" ? Kind::kDown : Kind::kUp;
    if (arg.empty() || arg.find_first_of(" \t") != std::string_view::npos) {
      error = word + " needs one key name (\"" + word + " F1\", \"" + word + " SHIFT+DOWN\")";
      return false;
    }
    return ParseKeys(arg, command.keys, error);
  }
  if (word == "lock") {
    command.kind = Kind::kLock;
    const size_t gap = arg.find_first_of(" \t");
    const std::string which = Lower(arg.substr(0, gap));
    const std::string state = gap == std::string_view::npos ? "" : Lower(Trim(arg.substr(gap)));
    if (which == "kana") {
      command.lock_bit = Keyboard::kKana;
    } else if (which == "caps") {
      command.lock_bit = Keyboard::kCaps;
    }
    if (command.lock_bit == 0 || (state != "on" && state != "off")) {
      error = "lock needs KANA or CAPS and on or off (\"lock KANA on\")";
      return false;
    }
    command.lock_on = state == "on";
    return true;
  }
  if (word == "shot" || word == "dump") {
    command.kind = word == "shot" ? Kind::kShot : Kind::kDump;
    command.path = std::string(arg);
    if (command.path.empty()) {
      error = word + " needs a file name";
      return false;
    }
    return true;
  }
  error = "unknown command " + Quoted(text.substr(0, space));
  return false;
}

}  // namespace

ParsedScript ParseKeyScript(std::string_view text) {
  ParsedScript script;
  int line = 0;
  for (size_t pos = 0; pos <= text.size();) {
    const size_t eol = std::min(text.find('\n', pos), text.size());
    std::string_view rest = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++line;
    rest = rest.substr(0, rest.find('#'));  // a comment runs to the end of the line
    while (!rest.empty()) {
      const size_t semi = rest.find(';');
      const std::string_view piece = Trim(rest.substr(0, semi));
      rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
      if (piece.empty()) continue;
      ScriptCommand command;
      command.line = line;
      std::string error;
      if (!ParseCommand(piece, command, error)) {
        script.error =
            "script line " + std::to_string(line) + ": " + error + " in " + Quoted(piece);
        script.commands.clear();
        return script;
      }
      script.commands.push_back(std::move(command));
    }
  }
  return script;
}

bool WriteDisplayDump(Machine& machine, const std::string& path) {
  const Display& display = machine.display();
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t{Display::kPlanes} * Display::kPlaneBytes + Palette::kEntries * 3 + 2);
  for (int plane = 0; plane < Display::kPlanes; ++plane) {
    const std::span<const uint8_t> shown = display.Plane(plane);
    bytes.insert(bytes.end(), shown.begin(), shown.end());
  }
  for (int i = 0; i < Palette::kEntries; ++i) {
    const Palette::Entry& entry = display.palette().entry(i);
    bytes.insert(bytes.end(), {entry.green, entry.red, entry.blue});
  }
  bytes.push_back(display.graphics_layer_on() ? 1 : 0);
  bytes.push_back(display.text_layer_on() ? 1 : 0);
  std::string error;
  std::FILE* file = CreateHostFile(path, error);
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

KeyScriptRunner::KeyScriptRunner(Machine& machine, std::vector<ScriptCommand> commands,
                                 bool stop_at_end)
    : machine_(machine), commands_(std::move(commands)), stop_at_end_(stop_at_end) {}

void KeyScriptRunner::Start() {
  machine_.At(machine_.now_ns(), [this] { Step(); });
}

void KeyScriptRunner::Fail(std::string message) {
  error_ = std::move(message);
  next_ = commands_.size();
  machine_.RequestStop();
}

void KeyScriptRunner::Press(const std::vector<uint8_t>& keys) {
  Keyboard& keyboard = machine_.keyboard();
  for (uint8_t scan : keys) {
    const auto word = keys_.Press(scan);
    keys_.SyncTo(keyboard);
    if (word) keyboard.PushKey(*word);
  }
}

void KeyScriptRunner::Release(const std::vector<uint8_t>& keys) {
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) keys_.Release(*it);
  keys_.SyncTo(machine_.keyboard());
}

void KeyScriptRunner::Step() {
  if (pending_release_) {
    pending_release_ = false;
    Release(held_by_key_);
  }
  using Kind = ScriptCommand::Kind;
  while (next_ < commands_.size()) {
    const ScriptCommand& command = commands_[next_++];
    switch (command.kind) {
      case Kind::kWait:
        machine_.At(machine_.now_ns() + command.wait_ns, [this] { Step(); });
        return;
      case Kind::kKey:
        Press(command.keys);
        held_by_key_ = command.keys;
        pending_release_ = true;
        machine_.At(machine_.now_ns() + kKeyHoldNs, [this] { Step(); });
        return;
      case Kind::kDown:
        Press(command.keys);
        break;
      case Kind::kUp:
        Release(command.keys);
        break;
      case Kind::kLock:
        keys_.SetLock(command.lock_bit, command.lock_on);
        keys_.SyncTo(machine_.keyboard());
        break;
      case Kind::kShot:
        if (!machine_.display().WritePng(command.path)) {
          Fail("cannot write the screenshot " + command.path);
          return;
        }
        break;
      case Kind::kDump:
        if (!WriteDisplayDump(machine_, command.path)) {
          Fail("cannot write the dump " + command.path);
          return;
        }
        break;
    }
  }
  if (stop_at_end_) machine_.RequestStop();
}

}  // namespace kavo
