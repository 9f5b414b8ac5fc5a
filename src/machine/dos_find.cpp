// Find first and next (INT 21h 4Eh, 4Fh) into the program's transfer area.
#include "machine/dos.h"
#include "machine/machine.h"
#include "machine/sjis.h"

#include <sys/stat.h>

namespace kavo {
namespace {

// Transfer-area layout of a find record. Bytes 00h-14h are DOS's own: they carry the search.
constexpr uint16_t kFindDrive = 0x00;
constexpr uint16_t kFindPattern = 0x01;  // 11 bytes, the pattern as name and extension
constexpr uint16_t kFindAttributes = 0x0C;
// The next entry to examine, 32 bits so that a directory of any size is searched to its end:
// the low word at 0Dh, the high word in bytes DOS leaves to itself after the search id.
constexpr uint16_t kFindIndex = 0x0D;
constexpr uint16_t kFindId = 0x0F;  // the search this record belongs to
constexpr uint16_t kFindIndexHigh = 0x11;
constexpr uint16_t kFoundAttribute = 0x15;
constexpr uint16_t kFoundTime = 0x16;
constexpr uint16_t kFoundDate = 0x18;
constexpr uint16_t kFoundSize = 0x1A;
constexpr uint16_t kFoundName = 0x1E;  // 13 bytes
constexpr size_t kMaxSearches = 32;
// A listing read less than this long ago (virtual time), with no DOS write since, is taken as
// it is: a program scanning a directory searches it once per pattern. Names added or removed
// meanwhile still show, through the directory's modification time.
constexpr uint64_t kFreshListingNs = 1'000'000'000;
constexpr int64_t kSettledDirectoryNs = 3'000'000'000;

bool Matches(const std::array<uint8_t, 11>& pattern, const std::array<uint8_t, 11>& name) {
  for (size_t i = 0; i < 11; ++i) {
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

void Fail(Regs& regs, uint16_t error) {
  regs.ax = error;
  regs.set_carry(true);
}

}  // namespace

// '*' fills its part with '?', a blank ends its part.
std::array<uint8_t, 11> Dos::FcbForm(std::string_view name) {
  std::array<uint8_t, 11> out;
  out.fill(' ');
  if (name == "." || name == "..") {
    for (size_t i = 0; i < name.size(); ++i) out[i] = '.';
    return out;
  }
  size_t pos = 0;
  auto part = [&](size_t first, size_t width) {
    size_t i = 0;
    while (pos < name.size() && name[pos] != '.') {
      const auto b = static_cast<uint8_t>(name[pos]);
      if (b == ' ') break;
      if (b == '*') {
        while (i < width) out[first + i++] = '?';
        ++pos;
        continue;
      }
      const bool lead = IsSjisLead(b) && pos + 1 < name.size();
      if (i + (lead ? 2 : 1) <= width) {
        out[first + i++] = (b >= 'a' && b <= 'z') ? static_cast<uint8_t>(b - 32) : b;
        if (lead) out[first + i++] = static_cast<uint8_t>(name[pos + 1]);
      }
      pos += lead ? 2 : 1;
    }
    while (pos < name.size() && name[pos] != '.') ++pos;  // the rest of a blank-ended part
  };
  part(0, 8);
  if (pos < name.size() && name[pos] == '.') {
    ++pos;
    part(8, 3);
  }
  return out;
}

bool Dos::NextMatch(Search& search, uint16_t id) {
  Memory& memory = machine_.memory();
  // A search holds only the entries it finds (PrepareSearch): the next one is the next match.
  const uint32_t index =
      memory.Read16(dta_ + kFindIndex) | uint32_t{memory.Read16(dta_ + kFindIndexHigh)} << 16;
  if (index >= search.entries.size()) return false;
  const Entry& entry = search.entries[index];
  memory.Write16(dta_ + kFindIndex, static_cast<uint16_t>(index + 1));
  memory.Write16(dta_ + kFindIndexHigh, static_cast<uint16_t>((index + 1) >> 16));
  memory.Write16(dta_ + kFindId, id);
  memory.Write8(dta_ + kFoundAttribute, entry.attributes);
  memory.Write16(dta_ + kFoundTime, entry.time);
  memory.Write16(dta_ + kFoundDate, entry.date);
  memory.Write32(dta_ + kFoundSize, entry.size);
  memory.Fill(dta_ + kFoundName, 13, 0);
  memory.CopyIn(dta_ + kFoundName, std::string_view(entry.dos_name).substr(0, 12));
  return true;
}

uint16_t Dos::PrepareSearch(std::string_view path, uint8_t attributes, Search& search) {
  search = Search{};
  const uint16_t error =
      VisitMatches(path, attributes, ListingAge::kFresh, search,
                   [&search](const Entry& entry) { search.entries.push_back(entry); });
  if (error != 0) search = Search{};
  return error;
}

uint16_t Dos::VisitMatches(std::string_view path, uint8_t attributes, ListingAge age,
                           Search& search, const std::function<void(const Entry&)>& visit) {
  // The directory part keeps the drive and a root backslash; the last part is the pattern.
  size_t split = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  size_t last_separator = std::string::npos;
  for (size_t i = split; i < path.size(); ++i) {
    if (IsSjisLead(static_cast<uint8_t>(path[i]))) {
      ++i;
    } else if (path[i] == '\\' || path[i] == '/') {
      last_separator = i;
    }
  }
  if (last_separator != std::string::npos) split = last_separator + 1;
  // Resolve skips empty parts, so "A:\MUSIC\" names the directory and "\" the root.
  const std::string_view directory = path.substr(0, split);
  const std::string_view pattern = path.substr(split);

  Resolved resolved;
  if (const uint16_t error = Resolve(directory, Want::kDirectory, resolved)) return error;
  search.drive = resolved.drive;
  search.pattern = FcbForm(pattern);
  search.attributes = attributes;
  if (pattern.empty()) return 0;
  if (!resolved.components.empty()) {
    // A subdirectory begins with its "." and ".." entries, as on a FAT disk.
    Entry dot;
    dot.attributes = dos_attr::kDirectory;
    struct stat st {};
    if (::stat(resolved.host.c_str(), &st) == 0) DosTimeOf(st.st_mtime, dot.time, dot.date);
    for (const char* name : {".", ".."}) {
      dot.dos_name = name;
      dot.fcb_name = FcbForm(name);
      if (Admits(search, dot)) visit(dot);
    }
  }
  const DirectoryNames& known = names_[resolved.host];
  // An unchanged modification time proves an unchanged directory only for a listing read well
  // after it: a file system stamps from a coarse clock (vfat: 2 s), so a name added in the same
  // tick as the listing leaves the time as it was.
  const bool settled = known.listed && known.mtime_ns >= 0 &&
                       known.listed_host_ns - known.mtime_ns > kSettledDirectoryNs;
  const bool fresh = age == ListingAge::kUnchangedDirectory ? settled : IsFreshListing(known);
  // A search keeps only what it finds: a directory is searched once per extension.
  for (const Entry& entry : ListDirectory(resolved.host, !fresh)) {
    if (Admits(search, entry)) visit(entry);
  }
  return 0;
}

bool Dos::IsFreshListing(const DirectoryNames& names) const {
  return names.listed && names.listed_writes == writes_ &&
         machine_.now_ns() - names.listed_ns < kFreshListingNs;
}

bool Dos::Admits(const Search& search, const Entry& entry) {
  // Hidden, system and directory entries only when asked for; others always.
  const uint8_t special = dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory;
  if ((entry.attributes & special & ~search.attributes) != 0) return false;
  return Matches(search.pattern, entry.fcb_name);
}

std::vector<Dos::Entry> Dos::Find(std::string_view dos_pattern, uint8_t attributes) {
  Search search;
  if (PrepareSearch(dos_pattern, attributes, search) != 0) return {};
  return std::move(search.entries);
}

void Dos::VisitNames(std::string_view dos_pattern, uint8_t attributes,
                     const std::function<void(const Entry&)>& visit) {
  Search search;
  VisitMatches(dos_pattern, attributes, ListingAge::kUnchangedDirectory, search, visit);
}

void Dos::FindFirst(Regs& regs) {
  Search search;
  const std::string path = ReadPath(MakeFar(regs.ds, regs.dx));
  if (const uint16_t error = PrepareSearch(path, static_cast<uint8_t>(regs.cx), search)) {
    return Fail(regs, error);
  }
  const uint16_t id = next_search_id_;
  next_search_id_ = static_cast<uint16_t>(next_search_id_ == 0xFFFF ? 1 : next_search_id_ + 1);
  Memory& memory = machine_.memory();
  memory.Fill(dta_, 0x15, 0);
  memory.Write8(dta_ + kFindDrive, static_cast<uint8_t>(search.drive + 1));
  memory.CopyIn(dta_ + kFindPattern, search.pattern);
  memory.Write8(dta_ + kFindAttributes, search.attributes);
  memory.Write16(dta_ + kFindId, id);
  if (!NextMatch(search, id)) return Fail(regs, dos_error::kNoMoreFiles);
  while (searches_.size() >= kMaxSearches) searches_.erase(searches_.begin());
  searches_[id] = std::move(search);
  regs.set_carry(false);
}

void Dos::FindNext(Regs& regs) {
  const uint16_t id = machine_.memory().Read16(dta_ + kFindId);
  auto it = searches_.find(id);
  if (it == searches_.end()) return Fail(regs, dos_error::kNoMoreFiles);
  if (!NextMatch(it->second, id)) {
    searches_.erase(it);
    return Fail(regs, dos_error::kNoMoreFiles);
  }
  regs.set_carry(false);
}

}  // namespace kavo
