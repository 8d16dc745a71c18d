#include "cli/update_report.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/control_ids.h"
#include "app/main_window_steps.h"
#include "app/update_worker.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "flash/region_writer.h"

namespace korvan::cli {
namespace {

// The error texts the status bar showed during the run, in order, each once: the bar's last
// text is only what the last component left there.
std::vector<std::string> ErrorsShown(const ConsoleView& view) {
  const std::string_view errors[] = {kFileOpenErrorText, kVerifyErrorText, kConnectionErrorText,
                                     kReconnectText};
  std::vector<std::string> shown;
  for (const std::string& call : view.Calls()) {
    constexpr std::string_view kStatus = "status ";
    if (call.rfind(kStatus, 0) != 0) {
      continue;
    }
    const std::string text = call.substr(kStatus.size());
    if (std::find(std::begin(errors), std::end(errors), text) != std::end(errors) &&
        std::find(shown.begin(), shown.end(), text) == shown.end()) {
      shown.push_back(text);
    }
  }
  return shown;
}

}  // namespace

UpdateOutcome OutcomeOf(const ConsoleView& view, const AppState& state, bool started) {
  UpdateOutcome outcome;
  outcome.firmware = view.FieldText(ids::kFwResultText);
  outcome.voice = view.FieldText(ids::kVoiceResultText);
  outcome.database = view.FieldText(ids::kDbResultText);
  outcome.status = view.StatusShown();
  outcome.message = view.LastMessage();
  outcome.parked = state.updatePhase == UpdatePhase::Parked;
  outcome.errors = ErrorsShown(view);
  outcome.backup = state.lastBackup.string();
  if (!state.backupError.empty()) {
    outcome.errors.push_back(
        "the device's memories could not be backed up, so nothing was written: " +
        state.backupError);
  }
  if (!state.writeRefusal.empty()) {
    outcome.errors.push_back(state.writeRefusal + "; nothing was written");
  }
  outcome.good = started && !outcome.parked && !state.updateFailed && state.backupError.empty() &&
                 state.writeRefusal.empty();
  for (const std::string* cell : {&outcome.firmware, &outcome.voice, &outcome.database}) {
    outcome.good = outcome.good && (cell->empty() || *cell == kSameText || *cell == kUpdatedText);
  }
  return outcome;
}

nlohmann::ordered_json OutcomeJson(const UpdateOutcome& outcome,
                                   const nlohmann::ordered_json& extra) {
  nlohmann::ordered_json report = extra.is_object() ? extra : nlohmann::ordered_json::object();
  report["firmware"] = outcome.firmware;
  report["voice"] = outcome.voice;
  report["database"] = outcome.database;
  report["status"] = outcome.status;
  report["message"] = outcome.message;
  report["parked"] = outcome.parked;
  report["backup"] =
      outcome.backup.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(outcome.backup);
  report["errors"] = outcome.errors;
  return report;
}

namespace {

// The words `fetch` prints for the same facts, so that the two commands read alike.
std::string ExtraLabel(std::string_view key) {
  static constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
      {"serverVersion", "Server version"},
      {"packageUrl", "Package"},
      {"picked", "Update file"},
      {"error", "Error"},
      {"failed", "Not extracted"}};
  std::string label(key);
  for (const auto& [name, words] : kLabels) {
    if (name == key) {
      label = words;
    }
  }
  label += ":";
  return label + std::string(label.size() < 16 ? 16 - label.size() : 1, ' ');
}

}  // namespace

CommandFailure FailureOf(const UpdateOutcome& outcome,
                         const std::optional<CommandFailure>& refusal) {
  if (refusal) {
    return *refusal;
  }
  if (outcome.parked) {
    return {"device-stopped",
            "the device stopped taking data; reconnect the USB cable and run the update again"};
  }
  const std::string& what = !outcome.errors.empty() ? outcome.errors.front() : outcome.status;
  return {"update-failed", "the device does not hold the whole update: " + what};
}

int ReportUpdate(const ConsoleSession& session, bool started, bool json,
                 const nlohmann::ordered_json& extra, std::ostream& out, std::ostream& err,
                 const std::optional<CommandFailure>& refusal) {
  const UpdateOutcome outcome = OutcomeOf(session.view, session.state, started);
  const bool good = outcome.good && !refusal;
  const std::optional<CommandFailure> failure =
      good ? std::nullopt : std::optional(FailureOf(outcome, refusal));
  if (json) {
    nlohmann::ordered_json answer = AnswerJson(failure);
    if (failure) {
      SayFailure(*failure, err);
    }
    const nlohmann::ordered_json report = OutcomeJson(outcome, extra);
    for (const auto& [key, value] : report.items()) {
      answer[key] = value;
    }
    out << JsonLine(answer) << '\n';
    return good ? 0 : kExitFailed;
  }
  // What the caller adds (the server's version and errors, a package's item names) and what
  // the bar shows (the name of a file from the user or a package) are outside input.
  if (extra.is_object()) {
    for (const auto& [key, value] : extra.items()) {
      const std::string text =
          value.is_string()
              ? value.get<std::string>()
              : value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
      out << ExtraLabel(key) << TerminalSafe(text) << '\n';
    }
  }
  out << "Firmware:  " << outcome.firmware << '\n'
      << "Voice:     " << outcome.voice << '\n'
      << "Database:  " << outcome.database << '\n'
      << "Status:    " << TerminalSafe(outcome.status) << '\n';
  if (!outcome.backup.empty()) {
    out << "Backup:    " << TerminalSafe(outcome.backup) << '\n';
  }
  for (const std::string& error : outcome.errors) {
    out << "Error:     " << TerminalSafe(error) << '\n';
  }
  if (!outcome.message.empty()) {
    out << "Message:\n" << TerminalSafe(outcome.message, LineBreaks::Keep) << '\n';
  }
  if (outcome.parked) {
    out << "The device stopped taking data; reconnect the USB cable and run the update "
           "again.\n";
  }
  if (failure) {
    SayFailure(*failure, err);
  }
  return good ? 0 : kExitFailed;
}

}  // namespace korvan::cli
