#include "frontend/xdg_dirs.h"

#include <cstdlib>

namespace kavo {

std::string XdgPath(const char* variable, std::string_view home_default,
                    std::string_view relative) {
  if (const char* dir = std::getenv(variable); dir != nullptr && *dir == '/') {
    return std::string(dir) + "/" + std::string(relative);
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/" + std::string(home_default) + "/" + std::string(relative);
  }
  return {};
}

}  // namespace kavo
