// The AdLib family's line of the format table (formats.cpp): the DOS game and demo music formats
// that AdPlug plays. A Standard MIDI File stays with the MIDI family, S3M with the tracker family
// (libopenmpt plays AdLib S3Ms too) and VGM with the register logs, whose probes or extensions
// come first.
#pragma once

#include "driver/formats.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavo::adlib {

// AdPlug 2.3.3's players' extensions, but for s3m, vgm and vgz (see above) and dmo (whose loader
// crashes on a damaged file).
inline constexpr std::array<std::string_view, 46> kExtensions = {
    "hsc", "sng", "imf", "wlf", "adlib", "a2m", "amd", "bam", "cmf", "d00", "dfm", "hsp",
    "ksm", "mad", "mus", "ims", "mdi",   "sci", "laa", "mkj", "cff", "dtm", "mtk", "rad",
    "rac", "raw", "sat", "sa2", "xad",   "bmf", "lds", "m",   "rol", "xsm", "dro", "msc",
    "rix", "adl", "jbm", "got", "sop",   "hsq", "sqx", "sdb", "agd", "ha2"};

// The magic bytes of the formats that have them (CMF, DRO, A2M, RAD, D00, SA2, BAM, DFM, XAD,
// DTM, RAW, CFF, SOP, and IMF with its "ADLIB" header).
bool IsAdlib(std::span<const uint8_t> bytes);
// AdPlug's title of the song (nullopt when no player takes the bytes by their content).
std::optional<std::string> Title(std::span<const uint8_t> bytes);
int SongCount(std::span<const uint8_t> bytes);
std::unique_ptr<Backend> Make(const FormatContext& context);
std::string WhyNot(std::span<const uint8_t> bytes);

}  // namespace kavo::adlib
