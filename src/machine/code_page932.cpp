#include "machine/code_page932.h"

#include "machine/sjis.h"

#include <algorithm>
#include <cstdint>
#include <iconv.h>

namespace kavo {
namespace {

const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);  // iconv_open failed

std::optional<std::string> Convert(void* converter, std::string_view in) {
  auto cd = static_cast<iconv_t>(converter);
  if (cd == kNoConverter) return std::nullopt;
  // ASCII is the same in both (most file names are): no conversion needed.
  if (std::all_of(in.begin(), in.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; })) {
    return std::string(in);
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out(in.size() * 4 + 8, '\0');
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1)) return std::nullopt;
  if (iconv(cd, nullptr, nullptr, &dst, &dst_left) == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - dst_left);
  return out;
}

}  // namespace

CodePage932::CodePage932()
    : to_utf8_(iconv_open("UTF-8", "CP932")), from_utf8_(iconv_open("CP932", "UTF-8")) {}

CodePage932::~CodePage932() {
  if (static_cast<iconv_t>(to_utf8_) != kNoConverter) iconv_close(static_cast<iconv_t>(to_utf8_));
  if (static_cast<iconv_t>(from_utf8_) != kNoConverter) {
    iconv_close(static_cast<iconv_t>(from_utf8_));
  }
}

std::optional<std::string> CodePage932::ToUtf8(std::string_view sjis) const {
  return Convert(to_utf8_, sjis);
}

std::optional<std::string> CodePage932::FromUtf8(std::string_view utf8) const {
  return Convert(from_utf8_, utf8);
}

std::string CodePage932::ToUtf8Lossy(std::string_view sjis) const {
  if (auto whole = ToUtf8(sjis)) return *whole;
  std::string out;
  for (size_t i = 0; i < sjis.size();) {
    size_t len = IsSjisLead(static_cast<uint8_t>(sjis[i])) && i + 1 < sjis.size() ? 2 : 1;
    if (auto part = ToUtf8(sjis.substr(i, len))) {
      out += *part;
    } else {
      out += '?';
      len = 1;  // the second byte may start a character of its own
    }
    i += len;
  }
  return out;
}

}  // namespace kavo
