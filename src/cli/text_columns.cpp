/*
 * Measures and pads text by the characters it shows rather than by its bytes, so columns line up
 * for multi-byte UTF-8 text.
 */
#include "cli/text_columns.h"

#include <algorithm>

namespace korvan::cli {

size_t Columns(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    // UTF-8 continuation bytes have the form 10xxxxxx; "Вкл" is 6 bytes but 3 columns.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string Padded(std::string_view text, size_t columns) {
  const size_t shown = Columns(text);
  return std::string(text) + std::string(columns > shown ? columns - shown : 0, ' ');
}

size_t LabelColumn(std::initializer_list<std::string_view> labels, size_t least, size_t gap) {
  size_t widest = 0;
  for (const std::string_view label : labels) {
    widest = std::max(widest, Columns(label));
  }
  // With a widest label of 7, a gap of 1 and a least of 10, the result is 10.
  return std::max(least, widest + gap);
}

}  // namespace korvan::cli
