#include "shell/startup_report.h"

#include "shell/program.h"

namespace kavo {

void ReportStartupFailure(std::string_view what) {
  TheMachine().Report("start-up failed: " + std::string(what));
}

std::string DescribeDosPath(std::string_view dosPath) {
  Dos& dos = TheMachine().dos();
  const std::string shown = dos.codepage().ToUtf8Lossy(dosPath);
  // A missing file has no host path of its own: its directory has.
  std::optional<std::filesystem::path> host = dos.HostPathOf(dosPath);
  if (!host) {
    const size_t slash = dosPath.find_last_of('\\');
    if (slash != std::string_view::npos) {
      host = dos.HostPathOf(dosPath.substr(0, slash + 1));
      if (host) *host /= dos.codepage().ToUtf8Lossy(dosPath.substr(slash + 1));
    }
  }
  return host ? shown + " (" + host->string() + ")" : shown;
}

}  // namespace kavo
