// Texts from music files (titles, copyright lines, lyrics, host file names) in whichever
// encoding their authors used, turned into the Shift-JIS (code page 932) the host shows.
// Independent of any file format.
#pragma once

#include <string>
#include <string_view>

namespace kavo {

class CodePage932;

enum class TextEncoding { kAscii, kShiftJis, kUtf8, kLatin1 };

// Which encoding a text is taken to be in; the rule is written at its definition.
TextEncoding DetectEncoding(std::string_view raw, const CodePage932& codepage);

// The text in Shift-JIS: ASCII and Shift-JIS as they stand; UTF-8 and Latin-1/CP1252
// converted, a character that Shift-JIS cannot hold becoming its nearest ASCII form or '?'.
std::string ToShiftJis(std::string_view raw, const CodePage932& codepage);

// One Unicode character, given as UTF-8, in Shift-JIS or its nearest ASCII form ('?' when it
// has none).
std::string CharToShiftJis(std::string_view utf8_char, const CodePage932& codepage);

}  // namespace kavo
