#include "cli/interrupted_run.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "app/history_log.h"
#include "app/run_progress.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "cli/text_columns.h"
#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;
using frontend::TrLater;

namespace {

std::string Capitalised(std::string name) {
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') {
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
  }
  return name;
}

// The labels of the components a run writes, followed by what each holds after an
// interrupted run.
constexpr std::pair<std::string_view, const char*> kComponentLabels[] = {
    // TRANSLATORS: a label followed by what the device's firmware holds.
    {"firmware", TrLater("Firmware:")},
    // TRANSLATORS: a label followed by what the device's voice holds.
    {"voice", TrLater("Voice:")},
    // TRANSLATORS: a label followed by what the device's database holds.
    {"database", TrLater("Database:")},
    // TRANSLATORS: a label followed by what the device's signature holds.
    {"signature", TrLater("Signature:")},
    // TRANSLATORS: a label followed by what the device's settings hold.
    {"settings", TrLater("Settings:")},
    // TRANSLATORS: a label followed by what the device's data flash holds.
    {"data flash", TrLater("Data flash:")}};

// The label of the component `name`; a name the table does not know as it stands.
std::string ComponentLabel(const std::string& name) {
  for (const auto& [known, label] : kComponentLabels) {
    if (known == name) {
      return Tr(label);
    }
  }
  return Capitalised(name) + ":";
}

// The run's last words: how to go back, or to run it again, by the kind of run.
std::string GoBackText(std::string_view kind, const std::string& restore) {
  if (kind == kHistoryUpdate) {
    return Tr(
        // TRANSLATORS: {1} is the command that puts the saved backup back on the device.
        "The device may hold a mix of old and new parts. To go back: "
        "{1}; or run the update again.",
        {restore});
  }
  if (kind == kHistoryDownload) {
    return Tr(
        // TRANSLATORS: {1} is the command that puts the saved backup back on the device.
        "The device may hold a mix of old and new parts. To go back: "
        "{1}; or run the download again.",
        {restore});
  }
  if (kind == kHistoryRestore) {
    return Tr(
        // TRANSLATORS: {1} is the command that puts the saved backup back on the device.
        "The device may hold a mix of old and new parts. To go back: "
        "{1}; or run the restore again.",
        {restore});
  }
  if (kind == kHistorySettings) {
    return Tr(
        // TRANSLATORS: {1} is the command that puts the saved backup back on the device.
        "The device may hold a mix of old and new parts. To go back: "
        "{1}; or run the settings again.",
        {restore});
  }
  return Tr(
      // TRANSLATORS: {1} is the command that puts the saved backup back on the device, {2} the
      // kind of run as the history names it.
      "The device may hold a mix of old and new parts. To go back: "
      "{1}; or run the {2} again.",
      {restore, kind});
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
  // TRANSLATORS: said when Ctrl+C stopped a run that writes to the device.
  out << Tr("Interrupted.") << '\n';
  // The labels of an update's components line up with the backup's; a longer one (the data
  // flash of a restore) takes the room it needs.
  // TRANSLATORS: a label followed by the folder of the backup saved before the run.
  const char* backupLabel = Tr("Backup:");
  const size_t column = LabelColumn({Tr(kComponentLabels[0].second), Tr(kComponentLabels[1].second),
                                     Tr(kComponentLabels[2].second), Tr(kComponentLabels[3].second),
                                     Tr(kComponentLabels[4].second), backupLabel},
                                    11);
  for (const ComponentProgress& c : progress.components) {
    const std::string label = ComponentLabel(c.name);
    out << Padded(label, std::max(column, Columns(label) + 1)) << ComponentStateText(c) << '\n';
  }
  if (!backup.empty()) {
    out << Padded(backupLabel, column) << TerminalSafe(backup) << '\n';
  }
  if (!restore.empty()) {
    const std::string kind = progress.history ? progress.history->kind : "update";
    out << GoBackText(kind, TerminalSafe(restore)) << '\n';
  }
}

}  // namespace korvan::cli
