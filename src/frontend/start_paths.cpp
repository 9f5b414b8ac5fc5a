#include "frontend/start_paths.h"

#include <filesystem>
#include <system_error>

namespace kavo {
namespace {

namespace fs = std::filesystem;

// Looking further than this for a music file under a directory is not worth the wait.
constexpr int kMaxEntriesSearched = 100'000;

bool HoldsMusic(const fs::path& dir, const std::function<bool(std::string_view)>& is_music_name) {
  std::error_code ec;
  int seen = 0;
  for (auto it =
           fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (++seen > kMaxEntriesSearched) return true;  // a large tree: the Filer will tell
    std::error_code file_ec;
    if (it->is_regular_file(file_ec) && is_music_name(it->path().filename().string())) return true;
  }
  return false;
}

}  // namespace

StartPaths ResolveStartPaths(const std::vector<std::string>& paths, const std::string& current_dir,
                             const std::function<std::string(const std::string&)>& why_not_playable,
                             const std::function<bool(std::string_view)>& is_music_name) {
  StartPaths out;
  if (paths.empty()) {
    out.start_dir = current_dir;
    return out;
  }
  std::error_code ec;
  std::vector<fs::path> found;
  for (const std::string& given : paths) {
    const fs::path path =
        fs::path(given).is_absolute() ? fs::path(given) : current_dir / fs::path(given);
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) {
      out.error = given + ": no such file or directory";
      return out;
    }
    found.push_back(canonical);
  }
  if (fs::is_directory(found.front(), ec)) {
    if (found.size() > 1) {
      out.error = "give one directory, or one or more music files (" + paths[1] + ")";
      return out;
    }
    if (!HoldsMusic(found.front(), is_music_name)) {
      out.error = paths.front() +
                  ": holds no music file KAVO plays (MIDI files or tracker "
                  "modules)";
      return out;
    }
    out.start_dir = found.front().string();
    return out;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (fs::is_directory(found[i], ec)) {
      out.error = "give one directory, or one or more music files (" + paths[i] + ")";
      return out;
    }
    if (std::string why = why_not_playable(found[i].string()); !why.empty()) {
      out.error = paths[i] + ": " + why;
      return out;
    }
    out.files.push_back(found[i].string());
  }
  out.start_dir = found.front().parent_path().string();
  return out;
}

}  // namespace kavo
