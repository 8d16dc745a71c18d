#include "cli/settings_text.h"

#include <algorithm>

#include "cli/terminal_text.h"

namespace korvan::cli {

bool ParseAssignments(const std::vector<std::string>& texts, std::vector<Assignment>& parsed,
                      std::ostream& err) {
  bool good = true;
  for (const std::string& text : texts) {
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
      err << "korvan: " << Quoted(text) << ": expected KEY=ENTRY, as in \"X OnOff=Вык\"\n";
      good = false;
      continue;
    }
    Assignment assignment{text.substr(0, equals), text.substr(equals + 1)};
    if (std::any_of(parsed.begin(), parsed.end(),
                    [&](const Assignment& a) { return a.key == assignment.key; })) {
      err << "korvan: " << Quoted(assignment.key) << " is given twice\n";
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
