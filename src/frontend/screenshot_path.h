// Where the window's screenshot key writes: the user's pictures directory (XDG), else the
// current directory, under a name that does not overwrite an earlier shot.
#pragma once

#include <ctime>
#include <string>

namespace kavo {

// XDG_PICTURES_DIR from $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs) when that
// directory exists, else the current directory.
std::string PicturesDirectory();
// dir/kavo-YYYYMMDD-HHMMSS.png, with -2, -3 ... when that file exists.
std::string NextScreenshotPath(const std::string& dir, std::time_t when);

}  // namespace kavo
