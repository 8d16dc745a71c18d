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
#include "cli/update_file_reasons.h"
#include "cli/update_report.h"
#include "sources/update_file_diagnosis.h"

namespace korvan::cli {
namespace {

std::string Absolute(const std::string& file) {
  std::error_code ignored;
  const auto path = std::filesystem::absolute(file, ignored);
  return path.empty() ? file : path.string();
}

std::string Padded(std::string_view text, size_t width) {
  return std::string(text) + std::string(width > text.size() ? width - text.size() : 1, ' ');
}

// A file refused before the detection: the reason, and what the window would show of it (its
// one status text for every refused file, Upload disabled).
int RefuseFile(const frontend::GlobalOptions& options, const CommandFailure& refusal,
               std::ostream& out, std::ostream& err) {
  if (!options.json) {
    out << "Status:    " << kFirmwareFileNotFoundText << '\n' << "Upload:    disabled\n";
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
    out << "Status:    " << TerminalSafe(view.Status().text) << '\n'
        << "Firmware:  " << TerminalSafe(view.FieldText(ids::kFileFwVersionText)) << '\n'
        << "Voice:     " << TerminalSafe(view.FieldText(ids::kFileVoiceVersionText)) << '\n'
        << "Database:  " << TerminalSafe(view.FieldText(ids::kFileDbText)) << '\n'
        << "Upload:    " << (accepted ? "enabled" : "disabled") << '\n';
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
    failure = CommandFailure{"update-would-fail", "an update with " + diff.file +
                                                      " would fail: see the components "
                                                      "marked fail"};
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
    out << "Status:    " << TerminalSafe(session.view.Status().text) << '\n'
        << "The file is refused: an update with it would not start.\n";
  } else {
    out << "COMPONENT  UPDATE WOULD  FILE BYTES  UNITS TO WRITE\n";
    for (const DryRunComponent& c : dry.components) {
      out << Padded(ComponentName(c.component), 11) << Padded(DryRunActionName(c.action), 14)
          << Padded(std::to_string(c.fileBytes), 12) << c.units << '\n';
    }
    out << (writes ? "An update with this file would write the components marked write.\n"
                   : "An update with this file would write nothing: the device holds it.\n");
  }
  return failure ? kExitFailed : 0;
}

}  // namespace korvan::cli
