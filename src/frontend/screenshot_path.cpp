#include "frontend/screenshot_path.h"

#include "machine/host_file.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kavo {
namespace {

namespace fs = std::filesystem;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A line of user-dirs.dirs: XDG_PICTURES_DIR="$HOME/Pictures" (only $HOME is expanded there).
std::string PicturesFromUserDirs(const std::string& file, const std::string& home) {
  constexpr size_t kMaxUserDirsBytes = 64 * 1024;
  const HostRead read = ReadHostFile(file, kMaxUserDirsBytes);
  std::istringstream in(std::string(read.bytes.begin(), read.bytes.end()));
  std::string line;
  const std::string key = "XDG_PICTURES_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
  }
  return {};
}

}  // namespace

std::string PicturesDirectory() {
  const std::string home = Env("HOME");
  std::string config = Env("XDG_CONFIG_HOME");
  if (config.empty() || config.front() != '/') config = home.empty() ? "" : home + "/.config";
  std::error_code ec;
  if (!config.empty()) {
    const std::string dir = PicturesFromUserDirs(config + "/user-dirs.dirs", home);
    if (!dir.empty() && fs::is_directory(dir, ec)) return dir;
  }
  return fs::current_path(ec).string();
}

std::string NextScreenshotPath(const std::string& dir, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const fs::path base = fs::path(dir) / (std::string("kavo-") + stamp);
  std::error_code ec;
  fs::path path = base.string() + ".png";
  for (int n = 2; fs::exists(path, ec); ++n)
    path = base.string() + "-" + std::to_string(n) + ".png";
  return path.string();
}

}  // namespace kavo
