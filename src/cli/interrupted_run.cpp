#include "cli/interrupted_run.h"

#include <string>

#include "app/run_progress.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"

namespace korvan::cli {
namespace {

std::string Capitalised(std::string name) {
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') {
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  }
  return name;
}

std::string BackupOf(const AppState& state) {
  return state.lastBackup.empty() ? "" : state.lastBackup.string();
}

std::string RestoreCommandOf(const AppState& state) {
  const std::string backup = BackupOf(state);
  return AnythingWritten(state.runProgress) && !backup.empty() ? "korvan restore " + backup : "";
}

}  // namespace

nlohmann::ordered_json InterruptedRunJson(const AppState& state) {
  nlohmann::ordered_json components = nlohmann::ordered_json::array();
  for (const ComponentProgress& c : state.runProgress.components) {
    components.push_back({{"name", c.name},
                          {"result", std::string(ComponentHistoryResult(c))},
                          {"state", ComponentStateText(c)},
                          {"bytesTaken", c.bytesDone},
                          {"bytes", c.bytesTotal}});
  }
  const auto textOrNull = [](const std::string& text) {
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
  };
  return {{"components", components},
          {"backup", textOrNull(BackupOf(state))},
          {"restore", textOrNull(RestoreCommandOf(state))}};
}

void ReportInterruptedRun(const AppState& state, bool json, std::ostream& out) {
  const RunProgress& progress = state.runProgress;
  const std::string backup = BackupOf(state);
  const std::string restore = RestoreCommandOf(state);
  if (json) {
    nlohmann::ordered_json report{{"interrupted", true}};
    report.update(InterruptedRunJson(state));
    out << JsonLine(report) << '\n';
    return;
  }
  out << "Interrupted.\n";
  for (const ComponentProgress& c : progress.components) {
    const std::string label = Capitalised(c.name) + ":";
    out << label << std::string(label.size() < 11 ? 11 - label.size() : 1, ' ')
        << ComponentStateText(c) << '\n';
  }
  if (!backup.empty()) {
    out << "Backup:    " << TerminalSafe(backup) << '\n';
  }
  if (!restore.empty()) {
    const std::string kind = progress.history ? progress.history->kind : "update";
    out << "The device may hold a mix of old and new parts. To go back: " << TerminalSafe(restore)
        << "; or run the " << kind << " again.\n";
  }
}

}  // namespace korvan::cli
