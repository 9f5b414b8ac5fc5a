#include "machine/dos_alias.h"

#include "machine/sjis.h"

#include <algorithm>

namespace kavo {

std::string AliasNumbers::Next(std::string_view stem, std::string_view ext, const Taken& taken) {
  const std::string dot_ext = ext.empty() ? std::string() : "." + std::string(ext);
  unsigned n = 1;
  unsigned limit = 10;  // the first number with one more digit
  for (size_t digits = 1;; ++digits, limit = limit > UINT32_MAX / 10 ? UINT32_MAX : limit * 10) {
    // Eight characters hold the prefix, "~" and the digits; at least the "~" and digits stay.
    const size_t room = digits < 7 ? 7 - digits : 0;
    const std::string prefix(SjisPrefix(stem, room));
    unsigned& next = first_free_[prefix + dot_ext];
    for (n = std::max(n, next); n < limit; ++n) {
      std::string alias = prefix + "~" + std::to_string(n) + dot_ext;
      if (!taken(alias)) {
        next = n + 1;
        return alias;
      }
    }
    next = limit;
  }
}

}  // namespace kavo
