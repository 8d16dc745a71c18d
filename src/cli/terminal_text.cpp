#include "cli/terminal_text.h"

namespace korvan::cli {
namespace {

void AppendHexByte(unsigned char byte, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  out += "\\x";
  out += kDigits[byte >> 4];
  out += kDigits[byte & 0x0F];
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence of two or more bytes starting at `at`, or 0 when
// there is none there. The second byte's narrower ranges refuse overlong forms (C0, C1, E0 80..9F,
// F0 80..8F), surrogates (ED A0..BF) and code points past U+10FFFF (F4 90.., F5..FF).
size_t SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  } else {
    return 0;
  }
  if (text.size() - at < length || byte(1) < low || byte(1) > high) {
    return 0;
  }
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) {
      return 0;
    }
  }
  return length;
}

// The directional formatting characters (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069):
// they steer no cursor, but they reorder what a terminal shows, so that a name could read as
// another one or a line of our output could be turned around.
bool IsBidiControl(std::string_view sequence) {
  if (sequence == "\xd8\x9c") {
    return true;
  }
  if (sequence.size() != 3 || static_cast<unsigned char>(sequence[0]) != 0xE2) {
    return false;
  }
  const auto second = static_cast<unsigned char>(sequence[1]);
  const auto third = static_cast<unsigned char>(sequence[2]);
  return (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xAA && third <= 0xAE))) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

std::string TerminalSafe(std::string_view text, LineBreaks lineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      if (byte == '\n') {
        out += lineBreaks == LineBreaks::Keep ? "\n" : "\\n";
      } else if (byte == '\r') {
        out += "\\r";
      } else if (byte == '\t') {
        out += "\\t";
      } else if (byte < 0x20 || byte == 0x7F) {
        AppendHexByte(byte, out);
      } else {
        out += static_cast<char>(byte);
      }
      ++at;
      continue;
    }
    const size_t length = SequenceLength(text, at);
    if (length == 0) {
      // One stray byte at a time: what follows it may still be good text.
      AppendHexByte(byte, out);
      ++at;
      continue;
    }
    // C2 80..C2 9F are U+0080..U+009F: CSI, OSC and the other 8-bit controls that some
    // terminals obey in UTF-8 too.
    const std::string_view sequence = text.substr(at, length);
    if ((byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F) ||
        IsBidiControl(sequence)) {
      for (const char c : sequence) {
        AppendHexByte(static_cast<unsigned char>(c), out);
      }
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace korvan::cli
