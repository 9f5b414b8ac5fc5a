#include "driver/logs/register_log.h"

#include "driver/logs/readers.h"

#include <array>

namespace kavo::logs {
namespace {

struct KindInfo {
  std::string_view name;
  Renderer renderer;
};

// In the order of ChipKind.
constexpr std::array<KindInfo, 41> kKinds = {{
    {"SN76489", Renderer::kLibgme},    {"YM2413", Renderer::kNone},
    {"YM2612", Renderer::kLibgme},     {"YM2151", Renderer::kNone},
    {"SegaPCM", Renderer::kNone},      {"RF5C68", Renderer::kNone},
    {"YM2203", Renderer::kOwnCore},    {"YM2608", Renderer::kOwnCore},
    {"YM2610", Renderer::kNone},       {"YM3812", Renderer::kAdplug},
    {"YM3526", Renderer::kAdplug},     {"Y8950", Renderer::kAdplug},
    {"YMF262", Renderer::kAdplug},     {"YMF278B", Renderer::kNone},
    {"YMF271", Renderer::kNone},       {"YMZ280B", Renderer::kNone},
    {"RF5C164", Renderer::kNone},      {"PWM", Renderer::kNone},
    {"AY-3-8910", Renderer::kOwnCore}, {"Game Boy DMG", Renderer::kNone},
    {"NES APU", Renderer::kNone},      {"MultiPCM", Renderer::kNone},
    {"uPD7759", Renderer::kNone},      {"OKIM6258", Renderer::kNone},
    {"OKIM6295", Renderer::kNone},     {"K051649", Renderer::kNone},
    {"K054539", Renderer::kNone},      {"HuC6280", Renderer::kNone},
    {"C140", Renderer::kNone},         {"K053260", Renderer::kNone},
    {"Pokey", Renderer::kNone},        {"QSound", Renderer::kNone},
    {"SCSP", Renderer::kNone},         {"WonderSwan", Renderer::kNone},
    {"VSU", Renderer::kNone},          {"SAA1099", Renderer::kNone},
    {"ES5503", Renderer::kNone},       {"ES5505", Renderer::kNone},
    {"X1-010", Renderer::kNone},       {"C352", Renderer::kNone},
    {"GA20", Renderer::kNone},
}};
static_assert(static_cast<size_t>(ChipKind::kGa20) + 1 == kKinds.size());

}  // namespace

std::string_view ChipName(ChipKind kind) { return kKinds[static_cast<size_t>(kind)].name; }
Renderer RendererOf(ChipKind kind) { return kKinds[static_cast<size_t>(kind)].renderer; }

// Far beyond any song, and far enough below 2^64 that frames added to it cannot wrap.
constexpr uint64_t kMaxFrame = uint64_t{1} << 62;

uint64_t RegisterLog::FrameOf(uint64_t tick) const {
  const unsigned __int128 scaled =
      static_cast<unsigned __int128>(tick) * 48000u * per_seconds / (ticks_per ? ticks_per : 1);
  return scaled > kMaxFrame ? kMaxFrame : static_cast<uint64_t>(scaled);
}

std::string_view LogProblemText(LogProblem problem) {
  switch (problem) {
    case LogProblem::kNone:
      return "";
    case LogProblem::kNotALog:
      return "not a VGM or S98 file";
    case LogProblem::kBadGzip:
      return "a VGZ file whose compressed data is damaged or too large";
    case LogProblem::kBadHeader:
      return "a damaged log: a header it cannot use";
    case LogProblem::kOffsetOutside:
      return "a damaged log: an offset outside the file";
    case LogProblem::kBadLoop:
      return "a damaged log: a loop point that is no command";
    case LogProblem::kOverlongBlock:
      return "a damaged log: a data block too long";
    case LogProblem::kBadCommand:
      return "a damaged log: a command the format does not have";
    case LogProblem::kNoChip:
      return "a log that names no chip";
    case LogProblem::kTooLong:
      return "a log longer than KAVO plays";
  }
  return "";
}

LogRead ReadLog(std::span<const uint8_t> file) {
  if (IsS98(file)) return ReadS98(file);
  if (IsVgm(file) || IsGzip(file)) return ReadVgm(file);
  return {std::nullopt, LogProblem::kNotALog};
}

std::vector<LogChip> NamedChips(std::span<const uint8_t> file) {
  if (IsS98(file)) return S98Chips(file);
  if (!IsGzip(file)) return VgmChips(file);
  const auto vgm = Inflate(file, kMaxInflatedBytes);
  return vgm ? VgmChips(*vgm) : std::vector<LogChip>{};
}

std::optional<ChipKind> UnplayableChip(std::span<const LogChip> chips) {
  for (const LogChip& c : chips) {
    if (RendererOf(c.kind) == Renderer::kNone) return c.kind;
  }
  return std::nullopt;
}

std::string NeedsChipMessage(LogFormat format, ChipKind kind) {
  return std::string(format == LogFormat::kVgm ? "VGM" : "S98") + " needs the " +
         std::string(ChipName(kind)) + ", which KAVO cannot play";
}

std::string UnplayableMessage(LogFormat format, std::span<const LogChip> chips) {
  const std::optional<ChipKind> kind = UnplayableChip(chips);
  return kind ? NeedsChipMessage(format, *kind) : std::string();
}

}  // namespace kavo::logs
