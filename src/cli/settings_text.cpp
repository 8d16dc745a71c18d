#include "cli/settings_text.h"

#include <algorithm>

#include "cli/terminal_text.h"
#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;

bool ParseAssignments(const std::vector<std::string>& texts, std::vector<Assignment>& parsed,
                      std::ostream& err) {
  bool good = true;
  for (const std::string& text : texts) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
      // TRANSLATORS: {1} is an argument as given, in quotes; KEY=ENTRY and the example are
      // typed as they stand.
      err << "korvan: " << Tr("{1}: expected KEY=ENTRY, as in \"X OnOff=Вык\"", {Quoted(text)})
          << '\n';
      good = false;
      continue;
    }
    Assignment assignment{text.substr(0, equals), text.substr(equals + 1)};
    if (std::any_of(parsed.begin(), parsed.end(),
                    [&](const Assignment& a) { return a.key == assignment.key; })) {
      // TRANSLATORS: {1} is the name of a setting, in quotes.
      err << "korvan: " << Tr("{1} is given twice", {Quoted(assignment.key)}) << '\n';
      good = false;
      continue;
    }
    parsed.push_back(std::move(assignment));
  }
  return good;
}

std::string Quoted(std::string_view text) {
  return "\"" + TerminalSafe(text) + "\"";
}

}  // namespace korvan::cli
