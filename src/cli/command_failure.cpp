#include "cli/command_failure.h"

#include "cli/json_text.h"
#include "cli/terminal_text.h"

namespace korvan::cli {

nlohmann::ordered_json ErrorJson(const CommandFailure& failure) {
  return {{"code", failure.code}, {"reason", failure.reason}};
}

int ReportFailure(const frontend::GlobalOptions& options, const CommandFailure& failure,
                  std::ostream& out, std::ostream& err, const nlohmann::ordered_json& extra) {
  err << "korvan: " << TerminalSafe(failure.reason, LineBreaks::Keep) << "\n";
  if (options.json) {
    nlohmann::ordered_json answer{{"ok", false}, {"error", ErrorJson(failure)}};
    for (const auto& [key, value] : extra.items()) {
      answer[key] = value;
    }
    out << JsonLine(answer) << '\n';
  }
  return failure.exit;
}

}  // namespace korvan::cli
