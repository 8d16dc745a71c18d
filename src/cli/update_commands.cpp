#include "cli/update_commands.h"

#include <algorithm>
#include <filesystem>

#include "app/control_ids.h"
#include "app/detected_copies.h"
#include "app/dry_run.h"
#include "app/open_update_file.h"
#include "app/update_sequence.h"
#include "app/update_worker.h"
#include "app/upload_command.h"
#include "cli/console_session.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "cli/text_columns.h"
#include "cli/update_file_reasons.h"
#include "cli/update_report.h"
#include "frontend/translation.h"
#include "sources/update_file_diagnosis.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

std::string Absolute(const std::string& file) {
  std::error_code ignored;
  const auto path = std::filesystem::absolute(file, ignored);
  return path.empty() ? file : path.string();
}

// A table cell: `text` padded to `width` characters, and at least one space after it.
std::string Cell(std::string_view text, size_t width) {
  return Padded(text, std::max(width, Columns(text) + 1));
}

const char* StatusLabel() {
  // TRANSLATORS: a label followed by the text of the window's status bar.
  return Tr("Status:");
}

const char* UploadLabel() {
  // TRANSLATORS: a label followed by whether the window's Upload button ("Загрузить в
  // устройство") would be enabled: "enabled" or "disabled".
  return Tr("Upload:");
}

const char* UploadState(bool enabled) {
  // TRANSLATORS: the state of the window's Upload button, after "Upload:": Upload would be
  // possible, or not.
  return enabled ? Tr("enabled")
                 // TRANSLATORS: the state of the window's Upload button, after "Upload:".
                 : Tr("disabled");
}

// A file refused before the detection: the reason, and what the window would show of it (its
// one status text for every refused file, Upload disabled).
int RefuseFile(const frontend::GlobalOptions& options, const CommandFailure& refusal,
               std::ostream& out, std::ostream& err) {
  if (!options.json) {
    const size_t column = LabelColumn({StatusLabel(), UploadLabel()}, 11);
    out << Padded(StatusLabel(), column) << kFirmwareFileNotFoundText << '\n'
        << Padded(UploadLabel(), column) << UploadState(false) << '\n';
  }
  return ReportFailure(options, refusal, out, err,
                       {{"accepted", false}, {"status", kFirmwareFileNotFoundText}});
}

}  // namespace

void OpenFile(ConsoleView& view, AppState& state, const std::string& file) {
  view.QueueFileChoice(Absolute(file));
  OpenUpdateFile(view, state);
}

bool Accepted(const ConsoleView& view, const AppState& state) {
  return state.UpdateFileReady && view.Control(ids::kUploadButton).enabled;
}

int RunCheck(DiskHost& host, const frontend::GlobalOptions& options, const CheckOptions& check,
             std::ostream& out, std::ostream& err) {
  ConsoleSession session(host, options, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  if (check.type) {
    // The model as the detection would have normalised it.
    int8_t type = static_cast<int8_t>(*check.type & 0x7F);
    session.state.deviceInfo.typeForced = type == 0;
    session.state.deviceInfo.typeCode = type == 0 ? int8_t{4} : type;
  } else if (const auto refused = RefusedByEveryModel(check.file)) {
    return RefuseFile(options, *refused, out, err);
  } else if (!session.Detect(true, false, options, err)) {
    return ReportNoDevice(host, options, out, err);
  } else if (const DetectedCopyGaps& gaps = session.state.copyGaps;
             !gaps.controller.fileError.empty() || !gaps.dataFlash.fileError.empty()) {
    // A check reads nothing more of the device, but a working folder that cannot hold its
    // copies cannot hold an update run either: said now, not at the update.
    err << "korvan: " << TerminalSafe(IncompleteCopiesText(gaps)) << "\n";
    return 1;
  }
  OpenFile(session.view, session.state, check.file);
  const bool accepted = Accepted(session.view, session.state);
  const ConsoleView& view = session.view;
  const std::optional<CommandFailure> refusal =
      accepted ? std::nullopt
               : std::optional(UpdateFileRefusal(check.file, session.state.deviceInfo.typeCode));
  if (refusal) {
    SayFailure(*refusal, err);
  }
  if (options.json) {
    nlohmann::ordered_json answer = AnswerJson(refusal);
    answer["accepted"] = accepted;
    answer["status"] = view.Status().text;
    answer["firmware"] = view.FieldText(ids::kFileFwVersionText);
    answer["voice"] = view.FieldText(ids::kFileVoiceVersionText);
    answer["database"] = view.FieldText(ids::kFileDbText);
    answer["country"] = session.state.updateFileInfo.fileCountry;
    out << JsonLine(answer) << '\n';
  } else {
    // The bar names the user's file; the versions are the file's own characters.
    // TRANSLATORS: labels followed by the versions the update file holds.
    const char* firmware = Tr("Firmware:");
    const char* voice = Tr("Voice:");
    const char* database = Tr("Database:");
    const size_t column =
        LabelColumn({StatusLabel(), firmware, voice, database, UploadLabel()}, 11);
    out << Padded(StatusLabel(), column) << TerminalSafe(view.Status().text) << '\n'
        << Padded(firmware, column) << TerminalSafe(view.FieldText(ids::kFileFwVersionText)) << '\n'
        << Padded(voice, column) << TerminalSafe(view.FieldText(ids::kFileVoiceVersionText)) << '\n'
        << Padded(database, column) << TerminalSafe(view.FieldText(ids::kFileDbText)) << '\n'
        << Padded(UploadLabel(), column) << UploadState(accepted) << '\n';
  }
  return accepted ? 0 : kExitFailed;
}

int RunUpdate(DiskHost& host, const frontend::GlobalOptions& options, const UpdateOptions& update,
              std::ostream& out, std::ostream& err) {
  frontend::GlobalOptions sessionOptions = options;
  sessionOptions.progressOnTerminal = options.progressOnTerminal && !update.quiet;
  ConsoleSession session(host, sessionOptions, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  if (const auto refused = RefusedByEveryModel(update.file)) {
    return RefuseFile(options, *refused, out, err);
  }
  if (!session.Detect(true, false, sessionOptions, err)) {
    return ReportNoDevice(host, options, out, err);
  }
  session.PointOutUnfinishedRun(err);
  AppState& state = session.state;
  ConsoleView& view = session.view;
  state.source = 1;  // the local-file source
  state.verify = update.verify;
  OpenFile(view, state, update.file);
  const std::optional<CommandFailure> refusal =
      Accepted(view, state)
          ? std::nullopt
          : std::optional(UpdateFileRefusal(update.file, state.deviceInfo.typeCode));

  bool started = false;
  {
    UpdateWorker worker(host, session.slots, session.window, view, state);
    started = UploadCommand(view, state, worker);
    session.FinishUpdate(worker, started, out);
  }
  view.EndProgressLine();

  return ReportUpdate(session, started, options.json, {}, out, err, refusal);
}

int RunDiff(DiskHost& host, const frontend::GlobalOptions& options, const DiffOptions& diff,
            std::ostream& out, std::ostream& err) {
  ConsoleSession session(host, options, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  if (const auto refused = RefusedByEveryModel(diff.file)) {
    return RefuseFile(options, *refused, out, err);
  }
  if (!session.Detect(true, false, options, err)) {
    return ReportNoDevice(host, options, out, err);
  }
  OpenFile(session.view, session.state, diff.file);
  const bool accepted = Accepted(session.view, session.state);
  DryRunResult dry;
  if (accepted) {
    dry = DryRunUpdate(session.state, session.state.programFolder / "dry-run");
    if (!dry.error.empty()) {
      return ReportFailure(options, {"dry-run-failed", dry.error}, out, err,
                           {{"accepted", accepted}});
    }
  }
  const bool wouldFail =
      std::any_of(dry.components.begin(), dry.components.end(),
                  [](const DryRunComponent& c) { return c.action == DryRunAction::Fail; });
  const bool writes =
      std::any_of(dry.components.begin(), dry.components.end(),
                  [](const DryRunComponent& c) { return c.action == DryRunAction::Write; });
  std::optional<CommandFailure> failure;
  if (!accepted) {
    failure = UpdateFileRefusal(diff.file, session.state.deviceInfo.typeCode);
  } else if (wouldFail) {
    failure = CommandFailure{
        "update-would-fail",
        // TRANSLATORS: {1} is the update file; "fail" is the word in the table's second column.
        Tr("an update with {1} would fail: see the components marked fail", {diff.file})};
  }
  if (failure) {
    SayFailure(*failure, err);
  }
  if (options.json) {
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (const DryRunComponent& c : dry.components) {
      components.push_back({{"component", ComponentName(c.component)},
                            {"action", DryRunActionName(c.action)},
                            {"fileBytes", c.fileBytes},
                            {"units", c.units}});
    }
    nlohmann::ordered_json answer = AnswerJson(failure);
    answer["accepted"] = accepted;
    answer["status"] = session.view.Status().text;
    answer["writes"] = writes;
    answer["components"] = components;
    out << JsonLine(answer) << '\n';
  } else if (!accepted) {
    out << Padded(StatusLabel(), LabelColumn({StatusLabel()}, 11))
        << TerminalSafe(session.view.Status().text) << '\n'
        << Tr("The file is refused: an update with it would not start.") << '\n';
  } else {
    // The components and what would become of them are named by the words of the JSON
    // answer, which the sentences below quote.
    const char* headings[] = {
        // TRANSLATORS: a heading of the dry run's table, over firmware, voice, database...
        Tr("COMPONENT"),
        // TRANSLATORS: a heading of the dry run's table, over what an update would do with the
        // component: write, same (the device holds it), skip, fail.
        Tr("UPDATE WOULD"),
        // TRANSLATORS: a heading of the dry run's table, over the component's size in the
        // update file.
        Tr("FILE BYTES"),
        // TRANSLATORS: a heading of the dry run's table, over how many units of data an update
        // would write.
        Tr("UNITS TO WRITE")};
    const size_t widths[] = {LabelColumn({headings[0]}, 11, 2), LabelColumn({headings[1]}, 14, 2),
                             LabelColumn({headings[2]}, 12, 2)};
    out << Padded(headings[0], widths[0]) << Padded(headings[1], widths[1])
        << Padded(headings[2], widths[2]) << headings[3] << '\n';
    for (const DryRunComponent& c : dry.components) {
      out << Cell(ComponentName(c.component), widths[0])
          << Cell(DryRunActionName(c.action), widths[1])
          << Cell(std::to_string(c.fileBytes), widths[2]) << c.units << '\n';
    }
    // TRANSLATORS: "write" is the word in the table's second column.
    out << (writes ? Tr("An update with this file would write the components marked write.")
                   : Tr("An update with this file would write nothing: the device holds it."))
        << '\n';
  }
  return failure ? kExitFailed : 0;
}

}  // namespace korvan::cli
