#include "driver/driver_files.h"

#include "machine/dos.h"
#include "machine/host_file.h"

namespace kavo {

std::optional<std::vector<uint8_t>> DosFiles::Read(std::string_view dos_path, size_t max_bytes,
                                                   midi::SmfError& error) {
  error = midi::SmfError::kCannotOpen;
  const auto host = dos_.HostPathOf(dos_path);
  if (!host) return std::nullopt;
  HostRead read = ReadHostFile(host->string(), max_bytes);
  if (read.too_large) error = midi::SmfError::kTooLarge;
  if (!read.ok()) return std::nullopt;
  error = midi::SmfError::kNone;
  return std::move(read.bytes);
}

std::string DosFiles::FullPath(std::string_view dos_path) {
  const auto host = dos_.HostPathOf(dos_path);
  if (host) {
    if (auto full = dos_.DosPathOf(*host)) return *full;
  }
  return std::string(dos_path);
}

std::vector<std::string> DosFiles::FindFiles(std::string_view dos_pattern) {
  // The file passes of the directory scan: search attribute 21h, and only matches that carry
  // the read-only or the archive bit.
  constexpr uint8_t kFileAttributes = dos_attr::kReadOnly | dos_attr::kArchive;
  std::vector<std::string> names;
  for (const Dos::Entry& entry : dos_.Find(dos_pattern, kFileAttributes)) {
    if (entry.attributes & kFileAttributes) names.push_back(entry.dos_name);
  }
  return names;
}

std::vector<std::string> FilerOrder(DriverFiles& files, std::string_view extensions,
                                    std::string_view dos_dir) {
  std::vector<std::string> names;
  std::string dir(dos_dir);
  if (!dir.ends_with('\\')) dir += '\\';
  for (size_t k = 0; k + 3 <= extensions.size(); k += 3) {
    for (std::string& name : files.FindFiles(dir + "*." + std::string(extensions.substr(k, 3)))) {
      names.push_back(std::move(name));
    }
  }
  return names;
}

std::string DosFiles::HostName(std::string_view dos_path) {
  const auto host = dos_.HostPathOf(dos_path);
  return host ? host->filename().string() : std::string();
}

}  // namespace kavo
