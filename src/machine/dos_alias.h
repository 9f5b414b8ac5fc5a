// The "~n" numbers of 8.3 aliases for names that do not fit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kavo {

class AliasNumbers {
 public:
  using Taken = std::function<bool(const std::string& alias)>;

  // "PREFIX~n.EXT" for a stem and extension already in DOS form (upper case, code page 932):
  // the first n whose alias is not taken, with as many of the stem's characters as fit in 8
  // beside "~n". Aliases may only become taken while one set of numbers is used (as while a
  // directory is listed): the numbers each prefix has used up are remembered, so n names with
  // a common prefix cost n tries in all, not n*n/2.
  std::string Next(std::string_view stem, std::string_view ext, const Taken& taken);

 private:
  // Keyed by the prefix the alias is made of (with the extension), not by the whole stem: the
  // names "TRACK 01 INTRO" and "TRACK 02 THEME" share "TRACK0~n" and so its numbers.
  std::unordered_map<std::string, unsigned> first_free_;
};

}  // namespace kavo
