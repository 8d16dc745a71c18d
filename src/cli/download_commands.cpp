#include "cli/download_commands.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string>
#include <vector>

#include "app/control_ids.h"
#include "app/download_worker.h"
#include "app/main_window_steps.h"
#include "app/update_worker.h"
#include "cli/command_failure.h"
#include "cli/console_session.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "cli/text_columns.h"
#include "cli/update_file_reasons.h"
#include "cli/update_report.h"
#include "device/model_catalogue.h"
#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

// Every regular file below `folder`, relative to it, sorted.
std::vector<std::string> FilesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error) && !it->is_symlink(error)) {
      files.push_back(std::filesystem::relative(it->path(), folder, error).generic_string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The package country and voice as the user would choose them in the window: the country
// radio (the large models have Russia chosen already), then the voice list's entry. What is
// wrong with the choice, when it cannot be made; a model without packages is a usage error
// when the user named it (`typeGiven`).
std::optional<CommandFailure> ChoosePackage(ConsoleSession& session, std::optional<uint8_t> country,
                                            std::optional<int> voice, bool typeGiven) {
  DeviceInfo& device = session.state.deviceInfo;
  if (country) {
    if (*country != kCountryRussia && *country != kCountryUzbekistan) {
      return CommandFailure{
          "bad-usage",
          // TRANSLATORS: {1} is the number the user gave after --country.
          Tr("--country {1}: expected 3 (Russia) or 12 (Uzbekistan)", {std::to_string(*country)}),
          kExitBadUsage};
    }
    device.packageCountry = *country;
  }
  if (device.packageCountry == 0) {
    return CommandFailure{
        "bad-usage", Tr("choose the package country with --country 3 (Russia) or 12 (Uzbekistan)"),
        kExitBadUsage};
  }
  FillVoiceCombo(session.view, device.typeCode, device);
  if (session.view.VoiceItems().empty()) {
    return CommandFailure{"no-package",
                          // TRANSLATORS: {1} is a model, e.g. "FERN_ULTRA (model 26)" or
                          // "model 7".
                          Tr("{1} has no server packages", {ModelText(device.typeCode)}),
                          typeGiven ? kExitBadUsage : kExitFailed};
  }
  if (voice && !session.view.SelectVoiceData(*voice)) {
    std::string offered;
    for (const VoiceItem& item : session.view.VoiceItems()) {
      offered +=
          (offered.empty() ? "" : " ") + std::to_string(item.itemData) + " (" + item.text + ")";
    }
    return CommandFailure{
        "bad-usage",
        // TRANSLATORS: {1} is the number the user gave after --voice; {2} lists the numbers
        // that may be given, each with its voice list entry: "1 (Русский) 2 (English)".
        Tr("--voice {1}: this model and country offer {2}", {std::to_string(*voice), offered}),
        kExitBadUsage};
  }
  return std::nullopt;
}

// What failed in a server download, naming the server's file and the client's reason.
CommandFailure DownloadFailure(const AppState& state, const ConsoleView& view) {
  const DownloadReport& report = state.downloadReport;
  std::string why = report.transferError.empty() ? view.LastMessage() : report.transferError;
  for (const auto& item : report.failed) {
    // TRANSLATORS: {1} is the name of an item of the downloaded package.
    why += (why.empty() ? "" : "; ") + Tr("not extracted: {1}", {item.name});
  }
  switch (report.failedStep) {
    case DownloadStep::VersionFile:
      return {"server-version",
              // TRANSLATORS: {1} is the address of the server's version file, {2} what went
              // wrong.
              Tr("the update server's {1} could not be used: {2}", {report.failedUrl, why})};
    case DownloadStep::NoPackage:
      return {"no-package",
              // TRANSLATORS: {1} is a model, e.g. "FERN_ULTRA (model 26)" or "model 7".
              Tr("the update server has no package for {1} and this country",
                 {ModelText(state.deviceInfo.typeCode)})};
    case DownloadStep::Package:
      return {"package-download",
              // TRANSLATORS: {1} is the package's address on the server, {2} what went wrong.
              Tr("the package {1} could not be downloaded: {2}", {report.failedUrl, why})};
    case DownloadStep::Unpack:
      return {"package-unpack",
              // TRANSLATORS: {1} is the package's address on the server, {2} what went wrong.
              Tr("the package {1} did not unpack whole: {2}", {report.failedUrl, why})};
    case DownloadStep::NoUpdateFile:
      return {"package-no-update-file",
              // TRANSLATORS: {1} is the package's address on the server, {2} a model, e.g.
              // "FERN_ULTRA (model 26)" or "model 7".
              Tr("the package {1} holds no update file for {2}",
                 {report.failedUrl, ModelText(state.deviceInfo.typeCode)})};
    case DownloadStep::None:
      break;
  }
  return {"download-failed", why.empty() ? Tr("the download did not finish") : why};
}

// `value` in lower-case hexadecimal digits, without a prefix.
std::string HexDigits(uint32_t value) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

nlohmann::ordered_json FailedItems(const DownloadReport& report) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const auto& item : report.failed) {
    items.push_back({{"name", item.name}, {"result", item.result}});
  }
  return items;
}

}  // namespace

int RunFetch(DiskHost& host, HttpClient& http, const frontend::GlobalOptions& options,
             const FetchOptions& fetch, std::ostream& out, std::ostream& err) {
  ConsoleSession session(host, options, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  AppState& state = session.state;
  if (fetch.type) {
    // The model as the detection would have normalised it.
    auto type = static_cast<int8_t>(*fetch.type & 0x7F);
    state.deviceInfo.typeForced = type == 0;
    type = type == 0 ? int8_t{4} : type;
    state.deviceInfo.typeCode = type;
    state.deviceInfo.legacyModel = type >= 1 && type <= 8;
    if (ModelCatalogue::IsLargeModel(type)) {
      state.deviceInfo.packageCountry = kCountryRussia;
    }
  } else if (!session.Detect(true, false, options, err)) {
    return ReportNoDevice(host, options, out, err);
  }
  if (const auto refused =
          ChoosePackage(session, fetch.country, fetch.voice, fetch.type.has_value())) {
    return ReportFailure(options, *refused, out, err);
  }

  DownloadWorker worker(http, session.window, session.view, state, nullptr);
  worker.Start(session.view.SelectedVoiceData());
  session.RunUntil([&state] {
    return state.downloadPhase == DownloadPhase::Failed ||
           state.downloadPhase == DownloadPhase::Picked;
  });
  worker.Stop();
  session.LeaveIfInterrupted();
  session.view.EndProgressLine();

  const DownloadReport& report = state.downloadReport;
  const bool ok = state.downloadPhase == DownloadPhase::Picked;
  const ConsoleView& view = session.view;
  const std::vector<std::string> files = FilesBelow(state.programFolder / "update");
  const std::optional<CommandFailure> failure =
      ok ? std::nullopt : std::optional(DownloadFailure(state, view));
  if (failure) {
    SayFailure(*failure, err);
  }
  if (options.json) {
    nlohmann::ordered_json answer = AnswerJson(failure);
    const nlohmann::ordered_json fields{
        {"message", view.LastMessage()},
        {"serverVersion", state.serverVersion},
        {"packageUrl", state.PackageUrl},
        {"picked", state.pickedImageName},
        {"files", files},
        {"failed", FailedItems(report)},
        {"firmware", ok ? view.FieldText(ids::kFileFwVersionText) : ""},
        {"voice", ok ? view.FieldText(ids::kFileVoiceVersionText) : ""},
        {"database", ok ? view.FieldText(ids::kFileDbText) : ""}};
    for (const auto& [key, value] : fields.items()) {
      answer[key] = value;
    }
    out << JsonLine(answer) << '\n';
  } else {
    // The server's texts, the package's item names and its update file's versions are all
    // outside input.
    // TRANSLATORS: the labels below are each followed by a value on the same line.
    const char* const serverVersion = Tr("Server version:");
    const char* const package = Tr("Package:");
    const char* const error = Tr("Error:");
    const char* const notExtracted = Tr("Not extracted:");
    const char* const updateFile = Tr("Update file:");
    const char* const firmware = Tr("Firmware:");
    const char* const voice = Tr("Voice:");
    const char* const database = Tr("Database:");
    const size_t column = LabelColumn(
        {serverVersion, package, error, notExtracted, updateFile, firmware, voice, database}, 16);
    out << Padded(serverVersion, column) << TerminalSafe(state.serverVersion) << '\n'
        << Padded(package, column) << TerminalSafe(state.PackageUrl) << '\n';
    if (!report.transferError.empty()) {
      out << Padded(error, column) << TerminalSafe(report.transferError) << '\n';
    }
    for (const auto& item : report.failed) {
      const std::string name = TerminalSafe(item.name);
      // TRANSLATORS: {1} is the name of a package item that did not extract, {2} the
      // unpacker's result code in hexadecimal.
      const std::string shown = Tr("{1} (result 0x{2})", {name, HexDigits(item.result)});
      out << Padded(notExtracted, column) << shown << '\n';
    }
    if (ok) {
      out << Padded(updateFile, column) << TerminalSafe(state.UpdateFilePath.string()) << '\n'
          << Padded(firmware, column) << TerminalSafe(view.FieldText(ids::kFileFwVersionText))
          << '\n'
          << Padded(voice, column) << TerminalSafe(view.FieldText(ids::kFileVoiceVersionText))
          << '\n'
          << Padded(database, column) << TerminalSafe(view.FieldText(ids::kFileDbText)) << '\n';
    } else if (const std::string message = view.LastMessage(); !message.empty()) {
      // TRANSLATORS: a label; the message follows on the next lines.
      out << Tr("Message:") << '\n' << TerminalSafe(message, LineBreaks::Keep) << '\n';
    }
  }
  return ok ? 0 : kExitFailed;
}

int RunDownload(DiskHost& host, HttpClient& http, const frontend::GlobalOptions& options,
                const DownloadOptions& download, std::ostream& out, std::ostream& err) {
  frontend::GlobalOptions sessionOptions = options;
  sessionOptions.progressOnTerminal = options.progressOnTerminal && !download.quiet;
  ConsoleSession session(host, sessionOptions, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  AppState& state = session.state;
  if (!session.Detect(true, false, sessionOptions, err)) {
    return ReportNoDevice(host, options, out, err);
  }
  session.PointOutUnfinishedRun(err);
  if (const auto refused = ChoosePackage(session, download.country, download.voice, false)) {
    return ReportFailure(options, *refused, out, err);
  }
  state.source = 0;  // the server source
  state.verify = download.verify;

  bool started = false;
  {
    UpdateWorker updater(host, session.slots, session.window, session.view, state);
    DownloadWorker worker(http, session.window, session.view, state, [&] {
      started = true;
      updater.Start();
    });
    worker.Start(session.view.SelectedVoiceData());
    session.RunUntil([&] {
      return state.downloadPhase == DownloadPhase::Failed ||
             (started && (state.updatePhase == UpdatePhase::Finished ||
                          state.updatePhase == UpdatePhase::Parked));
    });
    const StopDeadline deadline = StopDeadlineFromNow();
    worker.Stop(deadline);
    // A parked worker ends here: the program is closing.
    const bool ended = updater.Stop(deadline);
    session.LeaveIfInterruptedRun(ended, out);
    session.window.RunPending();
  }
  session.view.EndProgressLine();

  const DownloadReport& report = state.downloadReport;
  nlohmann::ordered_json extra = {{"serverVersion", state.serverVersion},
                                  {"packageUrl", state.PackageUrl},
                                  {"picked", state.pickedImageName}};
  if (!started && !options.json) {
    if (!report.transferError.empty()) {
      extra["error"] = report.transferError;
    }
    if (!report.failed.empty()) {
      extra["failed"] = FailedItems(report);
    }
  }
  return ReportUpdate(session, started, options.json, extra, out, err,
                      started ? std::nullopt : std::optional(DownloadFailure(state, session.view)));
}

}  // namespace korvan::cli
