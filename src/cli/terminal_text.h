// Texts from outside the program as the command line prints them for people. Zip item names,
// the versions read from a device's memories, the server's answers, history lines, manifests and
// file names may hold any bytes; printed raw, an escape sequence among them would recolour the
// terminal, move its cursor, retitle its window or forge a line of our own output. Every such
// text passes through TerminalSafe at the place it is printed; the core and the history keep the
// exact bytes, and the JSON output carries them exactly (json_text.h).
#pragma once

#include <string>
#include <string_view>

namespace korvan::cli {

enum class LineBreaks {
  Escape,  // one line: a field, a table cell, a name
  Keep,    // a message box's text, whose lines are the box's own
};

// `text` with every byte that could steer a terminal written as a visible escape:
//   line break, return, tab           \n \r \t (LineBreaks::Keep leaves '\n' a line break)
//   other C0 controls and DEL         \xNN, the byte in lower-case hex: ESC is \x1b
//   C1 controls U+0080..U+009F        their two UTF-8 bytes: \xc2\x9b
//   directional formatting marks      their UTF-8 bytes: U+202E is \xe2\x80\xae
//   bytes that are not valid UTF-8    \xNN each, overlong forms and surrogates included
// Valid UTF-8 letters of any script are kept as they are. A backslash is kept as it is: it
// cannot steer a terminal, and Windows paths are full of them; a text that itself reads "\x1b"
// is then shown alike, which is why scripts read the JSON output instead.
std::string TerminalSafe(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escape);

}  // namespace korvan::cli
