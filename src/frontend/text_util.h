// Small text helpers of the launcher's option, settings and key-script parsers, and of the
// messages they put on the terminal.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace kavo {

inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

inline std::string Lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Text safe for a terminal: UTF-8 as it is; control bytes (C0, DEL, C1) and bytes that are not
// UTF-8 as \xNN. At most max_bytes of it are kept, whole characters, then "...".
std::string Printable(std::string_view text, size_t max_bytes = std::string::npos);

// A value quoted in a message: "value", printable and at most 60 bytes of it.
std::string Quoted(std::string_view text);

}  // namespace kavo
