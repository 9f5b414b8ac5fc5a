#include "frontend/start_paths.h"

#include <algorithm>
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
  // A single path that cannot be used is an error; of several, it is skipped.
  const bool list = paths.size() > 1;
  const auto unusable = [&out, list](const std::string& given, const std::string& why) {
    if (list) {
      out.skipped.push_back({given, why});
    } else {
      out.error = given + ": " + why;
    }
  };
  std::vector<std::pair<const std::string*, fs::path>> found;
  for (const std::string& given : paths) {
    const fs::path path =
        fs::path(given).is_absolute() ? fs::path(given) : current_dir / fs::path(given);
    const fs::path canonical = fs::canonical(path, ec);
    if (ec) {
      unusable(given, "no such file or directory");
      if (!list) return out;
      continue;
    }
    found.emplace_back(&given, canonical);
  }
  if (!found.empty() && fs::is_directory(found.front().second, ec)) {
    if (list) {
      const std::string& other =
          found.front().first == &paths.front() ? paths[1] : *found.front().first;
      out.error = "give one directory, or one or more music files (" + other + ")";
      return out;
    }
    if (!HoldsMusic(found.front().second, is_music_name)) {
      out.error = paths.front() + ": holds no music file KAVO plays";
      return out;
    }
    out.start_dir = found.front().second.string();
    return out;
  }
  for (const auto& [given, canonical] : found) {
    if (fs::is_directory(canonical, ec)) {
      out.error = "give one directory, or one or more music files (" + *given + ")";
      return out;
    }
    if (std::string why = why_not_playable(canonical.string()); !why.empty()) {
      unusable(*given, why);
      if (!list) return out;
      continue;
    }
    out.files.push_back(canonical.string());
  }
  // In the order given.
  const auto index = [&paths](const StartPaths::Skipped& s) {
    return std::find(paths.begin(), paths.end(), s.path) - paths.begin();
  };
  std::stable_sort(out.skipped.begin(), out.skipped.end(),
                   [&index](const auto& a, const auto& b) { return index(a) < index(b); });
  if (out.files.empty()) {
    out.error = "none of the files given can be played";
    return out;
  }
  out.list = list;
  out.start_dir = fs::path(out.files.front()).parent_path().string();
  return out;
}

}  // namespace kavo
