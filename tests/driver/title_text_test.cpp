// Titles in the encodings music files carry, turned into Shift-JIS.
#include "driver/title_text.h"

#include "machine/dos.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kavo {
namespace {

TEST(TitleTextTest, DetectsTheEncodingAndConverts) {
  struct Case {
    std::string_view name;
    std::string_view raw;
    TextEncoding encoding;
    std::string_view sjis;
  };
  const Case cases[] = {
      {"pure ASCII", "Twinkle Twinkle (live)", TextEncoding::kAscii, "Twinkle Twinkle (live)"},
      // カエルの歌
      {"Shift-JIS kana and kanji", "\x83\x4A\x83\x47\x83\x8B\x82\xCC\x89\xCC",
       TextEncoding::kShiftJis, "\x83\x4A\x83\x47\x83\x8B\x82\xCC\x89\xCC"},
      // ﾄﾞﾗｺﾞﾝ: half-width kana after an ASCII letter stay Shift-JIS
      {"Shift-JIS half-width kana", "BGM \xC4\xDE\xD7\xBA\xDE\xDD", TextEncoding::kShiftJis,
       "BGM \xC4\xDE\xD7\xBA\xDE\xDD"},
      // 東京 (level-1 kanji) next to ASCII letters
      {"Shift-JIS kanji among letters", "Tokyo\x93\x8C\x8B\x9E", TextEncoding::kShiftJis,
       "Tokyo\x93\x8C\x8B\x9E"},
      // きらきら星
      {"UTF-8 Japanese", "\xE3\x81\x8D\xE3\x82\x89\xE3\x81\x8D\xE3\x82\x89\xE6\x98\x9F",
       TextEncoding::kUtf8, "\x82\xAB\x82\xE7\x82\xAB\x82\xE7\x90\xAF"},
      {"UTF-8 accented Latin",
       "Caf\xC3\xA9 Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e",
       TextEncoding::kUtf8, "Cafe Creme brulee"},
      // ×, in Shift-JIS, is kept; – and “” become ASCII or full-width as Shift-JIS holds them.
      {"UTF-8 symbols", "2\xC3\x97 \xE2\x80\x93 \xE2\x80\x9CHi\xE2\x80\x9D \xE2\x82\xAC",
       TextEncoding::kUtf8, "2\x81\x7E - \x81\x67Hi\x81\x68 EUR"},
      {"Latin-1 \xFC", "M\xFCller", TextEncoding::kLatin1, "Muller"},
      // Bytes that are valid Shift-JIS too (E8 6D, DF 65), read as the Latin words they form.
      {"Latin-1 that is valid Shift-JIS",
       "Cr\xE8me Stra\xDF"
       "e",
       TextEncoding::kLatin1, "Creme Strasse"},
      {"Latin-1 capital", "\xC9t\xE9", TextEncoding::kLatin1, "Ete"},
      // Shift-JIS holds the quotes and the ellipsis, not the en dash.
      {"CP1252 quotes and dash", "\x93Hi\x94 \x96 ok\x85", TextEncoding::kLatin1,
       "\x81\x67Hi\x81\x68 - ok\x81\x63"},
      // A stray Shift-JIS lead byte at the end and an undefined CP1252 byte: Latin-1 (A0h the
      // no-break space, a blank), with '?' for what has no form.
      {"mixed and invalid bytes", "A\x82\xA0 \x81 z\xFF\x82", TextEncoding::kLatin1, "A,  ? zy,"},
      {"UTF-8 with a character Shift-JIS lacks", "\xF0\x9F\x8E\xB5 song", TextEncoding::kUtf8,
       "? song"},
  };
  const CodePage932 codepage;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectEncoding(c.raw, codepage), c.encoding);
    EXPECT_EQ(ToShiftJis(c.raw, codepage), c.sjis);
  }
}

TEST(TitleTextTest, GenericTitlesAreTheNamesSequencersGiveByDefault) {
  struct Case {
    std::string_view name;
    std::string_view title;
    bool generic;
  };
  const Case cases[] = {
      {"empty", "", true},
      {"spaces", "   ", true},
      {"digits and punctuation", "01 - ...", true},
      {"tempo track, any case, trimmed", "  TEMPO track ", true},
      {"track number", "Track 1", true},
      {"two-digit track number", "track 99", true},
      {"track number with a zero", "Track 07", true},
      {"untitled", "Untitled", true},
      {"credit line", "Sequenced by J. Doe", true},
      {"master track", "Master Track", true},
      {"new song", "New Song", true},
      {"track number too long", "Track 100", false},
      {"a word after track", "Track of the Night", false},
      {"a real title", "Yesterday", false},
      {"a title containing song", "Song of Storms", false},
      // 東方
      {"Shift-JIS", "\x93\x8C\x95\xFB", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsGenericTitle(c.title), c.generic);
  }
}

TEST(TitleTextTest, TitleLineNamesTheFileBesideOrInsteadOfTheTitle) {
  struct Case {
    std::string_view name;
    std::string_view title, file;
    size_t width;
    std::string_view line;
  };
  const Case cases[] = {
      {"generic title: the file", "Tempo Track", "Beatles - Yesterday", 70, "Beatles - Yesterday"},
      {"real title: both", "Yesterday", "Beatles - Yesterday", 70,
       "Yesterday  (Beatles - Yesterday)"},
      {"same name once", "Yesterday", "Yesterday", 70, "Yesterday"},
      {"no file name", "Tempo Track", "", 70, "Tempo Track"},
      {"the name cut to fit", "Yesterday", "Beatles - Yesterday", 25, "Yesterday  (Beatles - Ye)"},
      {"too little room: the title alone", "Yesterday", "Beatles - Yesterday", 16, "Yesterday"},
      // 東方紅魔郷 cut after 魔 rather than through 郷
      {"no two-byte character split", "Title X", "\x93\x8C\x95\xFB\x8D\x67\x96\x82\x8B\xBD", 20,
       "Title X  (\x93\x8C\x95\xFB\x8D\x67\x96\x82)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TitleWithName(c.title, c.file, c.width), c.line);
  }
}

}  // namespace
}  // namespace kavo
