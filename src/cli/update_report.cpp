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
#include "cli/text_columns.h"
#include "flash/region_writer.h"
#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;
using frontend::TrLater;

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
        // TRANSLATORS: {1} is why the backup failed.
        Tr("the device's memories could not be backed up, so nothing was written: {1}",
           {state.backupError}));
  }
  if (!state.writeRefusal.empty()) {
    // TRANSLATORS: {1} is why the device refused the write.
    outcome.errors.push_back(Tr("{1}; nothing was written", {state.writeRefusal}));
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
  static constexpr std::pair<std::string_view, const char*> kLabels[] = {
      // TRANSLATORS: a label followed by the update server's version.
      {"serverVersion", TrLater("Server version:")},
      // TRANSLATORS: a label followed by the address of the package on the update server.
      {"packageUrl", TrLater("Package:")},
      // TRANSLATORS: a label followed by the name of the update file taken from the package.
      {"picked", TrLater("Update file:")},
      // TRANSLATORS: a label followed by an error.
      {"error", TrLater("Error:")},
      // TRANSLATORS: a label followed by a file of the package that could not be extracted.
      {"failed", TrLater("Not extracted:")}};
  std::string label = std::string(key) + ":";
  for (const auto& [name, words] : kLabels) {
    if (name == key) {
      label = Tr(words);
    }
  }
  const size_t column =
      LabelColumn({Tr(kLabels[0].second), Tr(kLabels[1].second), Tr(kLabels[2].second),
                   Tr(kLabels[3].second), Tr(kLabels[4].second)},
                  16);
  return Padded(label, std::max(column, Columns(label) + 1));
}

}  // namespace

CommandFailure FailureOf(const UpdateOutcome& outcome,
                         const std::optional<CommandFailure>& refusal) {
  if (refusal) {
    return *refusal;
  }
  if (outcome.parked) {
    return {"device-stopped",
            // TRANSLATORS: the device's memory took no more data; the update is parked.
            Tr("the device stopped taking data; reconnect the USB cable and run the update "
               "again")};
  }
  const std::string& what = !outcome.errors.empty() ? outcome.errors.front() : outcome.status;
  // TRANSLATORS: {1} is the first error the run showed, or the window's status bar.
  return {"update-failed", Tr("the device does not hold the whole update: {1}", {what})};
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
  // TRANSLATORS: labels followed by the result of each component (the window's own words),
  // the window's status bar, the folder of the backup saved before the first write, an error.
  const char* firmware = Tr("Firmware:");
  const char* voice = Tr("Voice:");
  const char* database = Tr("Database:");
  const char* status = Tr("Status:");
  const char* backup = Tr("Backup:");
  const char* error = Tr("Error:");
  const size_t column = LabelColumn({firmware, voice, database, status, backup, error}, 11);
  out << Padded(firmware, column) << outcome.firmware << '\n'
      << Padded(voice, column) << outcome.voice << '\n'
      << Padded(database, column) << outcome.database << '\n'
      << Padded(status, column) << TerminalSafe(outcome.status) << '\n';
  if (!outcome.backup.empty()) {
    out << Padded(backup, column) << TerminalSafe(outcome.backup) << '\n';
  }
  for (const std::string& shown : outcome.errors) {
    out << Padded(error, column) << TerminalSafe(shown) << '\n';
  }
  if (!outcome.message.empty()) {
    // TRANSLATORS: a label on a line of its own, followed by the text of the window's last
    // message box.
    out << Tr("Message:") << '\n' << TerminalSafe(outcome.message, LineBreaks::Keep) << '\n';
  }
  if (outcome.parked) {
    out << Tr("The device stopped taking data; reconnect the USB cable and run the update "
              "again.")
        << '\n';
  }
  if (failure) {
    SayFailure(*failure, err);
  }
  return good ? 0 : kExitFailed;
}

}  // namespace korvan::cli
