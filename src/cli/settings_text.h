// What the settings commands share: KEY=ENTRY arguments and quoting lists for messages.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/text_columns.h"

namespace korvan::cli {

struct Assignment {
  std::string key;
  std::string entry;  // as the list shows it
};

// KEY=ENTRY, split at the first '=' (keys have none; they may have spaces). Every malformed or
// repeated one is told to `err`, then false.
bool ParseAssignments(const std::vector<std::string>& texts, std::vector<Assignment>& parsed,
                      std::ostream& err);

// `text` in double quotes for a message, escaped: the keys and entries come from the command line,
// the lists from a settings schema the server sent.
std::string Quoted(std::string_view text);

template <typename Texts>
std::string QuotedList(const Texts& texts) {
  std::string list;
  for (const auto& text : texts) {
    list += (list.empty() ? "" : ", ") + Quoted(text);
  }
  return list;
}

}  // namespace korvan::cli
