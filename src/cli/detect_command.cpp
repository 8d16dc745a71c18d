#include "cli/detect_command.h"

#include "app/app_state.h"
#include "app/control_ids.h"
#include "app/detected_copies.h"
#include "cli/command_failure.h"
#include "cli/console_session.h"
#include "cli/console_view.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "cli/text_columns.h"
#include "device/model_catalogue.h"
#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

// Whether a memory's copy holds every unit, how many it lacks and the first of them.
nlohmann::ordered_json CopyJson(const CopyGaps& gaps) {
  return {{"complete", gaps.complete()},
          {"failedUnits", gaps.failedUnits},
          {"firstFailed", gaps.complete()
                              ? nlohmann::ordered_json()
                              : nlohmann::ordered_json(UnitAddressText(gaps.firstFailedAddress))}};
}

nlohmann::ordered_json UnfinishedJson(const std::optional<UnfinishedRun>& unfinished) {
  if (!unfinished) {
    return nullptr;
  }
  const HistoryEntry& run = unfinished->run;
  return {{"time", run.time},
          {"kind", run.kind},
          {"components", unfinished->halfDone},
          {"backup",
           run.backup.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(run.backup)},
          {"error", run.error},
          {"text", UnfinishedRunText(*unfinished)}};
}

void PrintJson(const AppState& state, const ConsoleView& view,
               const std::optional<UnfinishedRun>& unfinished,
               const std::optional<CommandFailure>& failure, std::ostream& out) {
  const DeviceInfo& info = state.deviceInfo;
  nlohmann::ordered_json result = AnswerJson(failure);
  const nlohmann::ordered_json fields{
      {"drive", state.DetectedDrive},
      {"typeCode", info.typeCode},
      {"typeForced", info.typeForced},
      {"country", info.country},
      {"legacyModel", info.legacyModel},
      {"model", view.FieldText(ids::kModelText)},
      {"firmware", view.FieldText(ids::kFwVersionText)},
      {"database", view.FieldText(ids::kDbVersionText)},
      {"voice", view.FieldText(ids::kVoiceVersionText)},
      {"aux", view.FieldText(ids::kAuxVersionText)},
      {"status", view.Status().text},
      {"message", view.LastMessage()},
      {"controller", CopyJson(state.copyGaps.controller)},
      {"dataFlash", CopyJson(state.copyGaps.dataFlash)},
      {"lastRunUnfinished", UnfinishedJson(unfinished)},
  };
  for (const auto& [key, value] : fields.items()) {
    result[key] = value;
  }
  out << JsonLine(result) << '\n';
}

// The versions are the characters the device's memories hold, whatever they are.
void PrintText(DiskHost& host, const AppState& state, const ConsoleView& view, std::ostream& out) {
  // TRANSLATORS: the labels below are each followed by a value on the same line.
  const char* const drive = Tr("Drive:");
  const char* const model = Tr("Model:");
  const char* const firmware = Tr("Firmware:");
  const char* const database = Tr("Database:");
  const char* const voice = Tr("Voice:");
  // TRANSLATORS: a label: the second version a type 8 device shows in service mode.
  const char* const version1 = Tr("Version 1:");
  // TRANSLATORS: a label: the status line of the window follows.
  const char* const status = Tr("Status:");
  const size_t column =
      LabelColumn({drive, model, firmware, database, voice, version1, status}, 11);
  out << Padded(drive, column) << state.DetectedDrive << " (" << host.DriveName(state.DetectedDrive)
      << ")\n";
  out << Padded(model, column) << TerminalSafe(view.FieldText(ids::kModelText)) << '\n';
  out << Padded(firmware, column) << TerminalSafe(view.FieldText(ids::kFwVersionText)) << '\n';
  out << Padded(database, column) << TerminalSafe(view.FieldText(ids::kDbVersionText)) << '\n';
  out << Padded(voice, column) << TerminalSafe(view.FieldText(ids::kVoiceVersionText)) << '\n';
  if (const std::string aux = view.FieldText(ids::kAuxVersionText); !aux.empty()) {
    out << Padded(version1, column) << TerminalSafe(aux) << '\n';
  }
  out << Padded(status, column) << TerminalSafe(view.Status().text) << '\n';
  if (const std::string message = view.LastMessage(); !message.empty()) {
    // TRANSLATORS: a label; the message follows on the next lines.
    out << Tr("Message:") << '\n' << TerminalSafe(message, LineBreaks::Keep) << '\n';
  }
}

}  // namespace

int RunDetect(DiskHost& host, const frontend::GlobalOptions& options, const DetectOptions& detect,
              std::ostream& out, std::ostream& err) {
  ConsoleSession session(host, options, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  if (!session.Detect(detect.once, detect.service, options, err)) {
    return ReportNoDevice(host, options, out, err);
  }
  // Said before the versions: a half-written device is the first thing to know.
  const auto unfinished = session.PointOutUnfinishedRun(err);
  // A device of a model this program does not know answers, but nothing can be done with it;
  // and the versions may come from units that were never read, and nothing may be written on
  // such copies: neither run is a success.
  std::optional<CommandFailure> failure;
  const AppState& state = session.state;
  if (!ModelCatalogue::HasEntries(state.deviceInfo.typeCode)) {
    failure = CommandFailure{
        "unknown-model",
        // TRANSLATORS: {1} is the drive's number, {2} its name on this system ("/dev/sg3"), {3}
        // the model code the device reported.
        Tr("the device on drive {1} ({2}) reports the model code {3}, which this program does "
           "not know",
           {std::to_string(state.DetectedDrive), host.DriveName(state.DetectedDrive),
            std::to_string(state.deviceInfo.typeCode)})};
  } else if (const std::string incomplete = IncompleteCopiesText(state.copyGaps);
             !incomplete.empty()) {
    failure = CommandFailure{"copies-incomplete", incomplete};
  }
  if (options.json) {
    PrintJson(state, session.view, unfinished, failure, out);
  } else {
    PrintText(host, state, session.view, out);
  }
  if (failure) {
    SayFailure(*failure, err);
    return kExitFailed;
  }
  return 0;
}

}  // namespace korvan::cli
