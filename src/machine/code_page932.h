// Text in code page 932 (Shift-JIS with NEC's and IBM's rows) and UTF-8, through iconv: DOS names,
// console output and whatever else shows guest text on the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo {

class CodePage932 {
 public:
  CodePage932();
  ~CodePage932();
  CodePage932(const CodePage932&) = delete;
  CodePage932& operator=(const CodePage932&) = delete;

  // Null when some character has no equivalent.
  std::optional<std::string> ToUtf8(std::string_view sjis) const;
  std::optional<std::string> FromUtf8(std::string_view utf8) const;
  // Lossy form for display: each byte that does not convert becomes '?'.
  std::string ToUtf8Lossy(std::string_view sjis) const;

 private:
  void* to_utf8_;
  void* from_utf8_;
};

}  // namespace kavo
