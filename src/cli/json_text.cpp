#include "cli/json_text.h"

namespace korvan::cli {
namespace {

// The encoder escapes the C0 controls; DEL and the C1 controls (U+0080..U+009F) it leaves raw,
// which JSON allows but some terminals obey. Written as \u escapes they reach a script as the
// same characters and a terminal as plain text. Called on an encoded string, where neither can
// stand for anything but itself.
std::string EscapeDelAndC1(std::string encoded) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(encoded.size());
  for (size_t i = 0; i < encoded.size(); ++i) {
    const auto byte = static_cast<unsigned char>(encoded[i]);
    const bool c1 = byte == 0xC2 && i + 1 < encoded.size() &&
                    static_cast<unsigned char>(encoded[i + 1]) <= 0x9F;
    if (byte != 0x7F && !c1) {
      out += encoded[i];
      continue;
    }
    const unsigned char code = c1 ? static_cast<unsigned char>(encoded[++i]) : byte;
    out += "\\u00";
    out += kDigits[code >> 4];
    out += kDigits[code & 0x0F];
  }
  return out;
}

void Append(const nlohmann::ordered_json& value, std::string& out) {
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      out += first ? "" : ", ";
      first = false;
      out += EscapeDelAndC1(nlohmann::ordered_json(key).dump());
      out += ": ";
      Append(member, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      out += first ? "" : ", ";
      first = false;
      Append(element, out);
    }
    out += ']';
  } else {
    // Texts stay UTF-8 as they are; invalid bytes are replaced rather than aborting output.
    out += EscapeDelAndC1(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  }
}

}  // namespace

std::string JsonLine(const nlohmann::ordered_json& value) {
  std::string out;
  Append(value, out);
  return out;
}

}  // namespace korvan::cli
