// Where the desktop's base directories put KAVO's files.
#pragma once

#include <string>
#include <string_view>

namespace kavo {

// $VARIABLE/relative when the variable holds an absolute path, else $HOME/home_default/relative
// (".config", ".local/state"); empty without a home.
std::string XdgPath(const char* variable, std::string_view home_default, std::string_view relative);

}  // namespace kavo
