// Outside texts as the command line prints them for people: every byte that could steer a
// terminal becomes a visible escape, and letters of any script stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "cli/terminal_text.h"

namespace korvan::cli {
namespace {

using namespace std::string_view_literals;

// Each case pairs raw text with what is printed. C0 controls, DEL, C1 controls in their UTF-8
// form, and bidi overrides, isolates and marks each become one \xNN per byte. Malformed UTF-8 is
// escaped byte by byte, whether overlong, a surrogate, past U+10FFFF or cut short, while a
// following valid letter such as Ж stays. Close neighbours such as U+2010, U+2065, U+202F and
// U+00A0 pass unchanged.
TEST(TerminalTextTest, EscapesWhatCouldSteerATerminalAndKeepsLetters) {
  struct Case {
    const char* what;
    std::string_view text;
    std::string shown;
  };
  // The NUL case needs the sv literal; a plain C string would end at the NUL and lose "b".
  const Case cases[] = {
      {"plain", "v1.2 240517", "v1.2 240517"},
      {"colour and title sequences", "\x1b[31mRED\x1b]0;x\x07", R"(\x1b[31mRED\x1b]0;x\x07)"},
      {"line break, return, tab", "a\nb\rc\td", R"(a\nb\rc\td)"},
      {"NUL does not end the text", "a\0b"sv, R"(a\x00b)"},
      {"DEL", "x\x7f", R"(x\x7f)"},
      {"C1 controls as their two bytes", "\xc2\x80-\xc2\x9b-\xc2\x9f",
       R"(\xc2\x80-\xc2\x9b-\xc2\x9f)"},
      {"text turned around", "a\u202egnp.exe", R"(a\xe2\x80\xaegnp.exe)"},
      {"isolates and marks", "\u2066\u2069\u200e\u061c",
       R"(\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xd8\x9c)"},
      {"neighbours kept", "\u2010\u2065\u202f", "\u2010\u2065\u202f"},
      {"first letters past C1 kept", "\xc2\xa0\xc2\xa9", "\xc2\xa0\xc2\xa9"},
      {"a stray 8-bit CSI",
       "\x9b"
       "31m",
       R"(\x9b31m)"},
      {"cut short at the end", "ok\xd0", R"(ok\xd0)"},
      {"cut short before a letter", "\xe2\x82Ж", R"(\xe2\x82Ж)"},
      {"overlong slash", "\xc0\xaf", R"(\xc0\xaf)"},
      {"overlong three-byte form", "\xe0\x80\xaf", R"(\xe0\x80\xaf)"},
      {"surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", R"(\xf4\x90\x80\x80)"},
      {"never in UTF-8", "\xff\xfe", R"(\xff\xfe)"},
      {"Cyrillic", "Обновлено", "Обновлено"},
      {"Korean", "패킷 파싱 실패", "패킷 파싱 실패"},
      {"four-byte letter", "\xf0\x9f\x93\xa1", "\xf0\x9f\x93\xa1"},
      {"backslashes kept", R"(C:\update\x1b.bin)", R"(C:\update\x1b.bin)"},
  };
  // A backslash already in the text is not doubled, so the shown text is for reading and cannot be
  // turned back into the bytes.
  for (const Case& c : cases) {
    EXPECT_EQ(TerminalSafe(c.text), c.shown) << c.what;
  }
}

// With LineBreaks::Keep only '\n' passes raw: the '\r' of a CRLF ending and the escape sequence
// are still escaped.
TEST(TerminalTextTest, AMessageKeepsItsLineBreaksOnly) {
  EXPECT_EQ(TerminalSafe("Ошибка\n\x1b[2Jsaved\r\n", LineBreaks::Keep),
            "Ошибка\n\\x1b[2Jsaved\\r\n");
}

}  // namespace
}  // namespace korvan::cli
