// Lining up columns of text by the characters a terminal shows, not by bytes: model names,
// settings labels and every translated text may be Cyrillic.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace korvan::cli {

// The characters `text` shows (UTF-8: continuation bytes are not counted).
size_t Columns(std::string_view text);

// `text` padded with spaces to `columns` characters; nothing added when it is already as wide.
std::string Padded(std::string_view text, size_t columns);

// The width of a column of labels printed before their values: the widest label's characters
// and `gap` more, never less than `least`. A label block lines up in every language while the
// English one keeps the widths it has always had.
size_t LabelColumn(std::initializer_list<std::string_view> labels, size_t least, size_t gap = 1);

}  // namespace korvan::cli
