/*
 * Builds the JSON answers and error-stream messages for failed commands; ReportFailure writes both
 * and returns the failure's exit status.
 */
#include "cli/command_failure.h"

#include "cli/json_text.h"
#include "cli/terminal_text.h"

namespace korvan::cli {

nlohmann::ordered_json ErrorJson(const CommandFailure& failure) {
  return {{"code", failure.code}, {"reason", failure.reason}};
}

nlohmann::ordered_json AnswerJson(const std::optional<CommandFailure>& failure) {
  // "ok" goes in first, so the ordered answer always starts with it.
  nlohmann::ordered_json answer{{"ok", !failure}};
  if (failure) {
    answer["error"] = ErrorJson(*failure);
  }
  return answer;
}

void SayFailure(const CommandFailure& failure, std::ostream& err) {
  err << "korvan: " << TerminalSafe(failure.reason) << "\n";
}

int ReportFailure(const frontend::GlobalOptions& options, const CommandFailure& failure,
                  std::ostream& out, std::ostream& err, const nlohmann::ordered_json& extra) {
  SayFailure(failure, err);
  if (options.json) {
    nlohmann::ordered_json answer = AnswerJson(failure);
    // Extra members follow "error"; a key already present, such as "ok", is overwritten where it
    // stands.
    for (const auto& [key, value] : extra.items()) {
      answer[key] = value;
    }
    out << JsonLine(answer) << '\n';
  }
  // Returned with or without --json.
  return failure.exit;
}

}  // namespace korvan::cli
