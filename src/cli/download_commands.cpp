#include "cli/download_commands.h"

#include <algorithm>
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
#include "cli/update_file_reasons.h"
#include "cli/update_report.h"
#include "device/model_catalogue.h"

namespace korvan::cli {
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
          "--country " + std::to_string(*country) + ": expected 3 (Russia) or 12 (Uzbekistan)",
          kExitBadUsage};
    }
    device.packageCountry = *country;
  }
  if (device.packageCountry == 0) {
    return CommandFailure{"bad-usage",
                          "choose the package country with --country 3 (Russia) or 12 (Uzbekistan)",
                          kExitBadUsage};
  }
  FillVoiceCombo(session.view, device.typeCode, device);
  if (session.view.VoiceItems().empty()) {
    return CommandFailure{"no-package", ModelText(device.typeCode) + " has no server packages",
                          typeGiven ? kExitBadUsage : kExitFailed};
  }
  if (voice && !session.view.SelectVoiceData(*voice)) {
    std::string offered;
    for (const VoiceItem& item : session.view.VoiceItems()) {
      offered += " " + std::to_string(item.itemData) + " (" + item.text + ")";
    }
    return CommandFailure{
        "bad-usage",
        "--voice " + std::to_string(*voice) + ": this model and country offer" + offered,
        kExitBadUsage};
  }
  return std::nullopt;
}

// What failed in a server download, naming the server's file and the client's reason.
CommandFailure DownloadFailure(const AppState& state, const ConsoleView& view) {
  const DownloadReport& report = state.downloadReport;
  std::string why = report.transferError.empty() ? view.LastMessage() : report.transferError;
  for (const auto& item : report.failed) {
    why += (why.empty() ? "not extracted: " : "; not extracted: ") + item.name;
  }
  switch (report.failedStep) {
    case DownloadStep::VersionFile:
      return {"server-version",
              "the update server's " + report.failedUrl + " could not be used: " + why};
    case DownloadStep::NoPackage:
      return {"no-package", "the update server has no package for " +
                                ModelText(state.deviceInfo.typeCode) + " and this country"};
    case DownloadStep::Package:
      return {"package-download",
              "the package " + report.failedUrl + " could not be downloaded: " + why};
    case DownloadStep::Unpack:
      return {"package-unpack",
              "the package " + report.failedUrl + " did not unpack whole: " + why};
    case DownloadStep::NoUpdateFile:
      return {"package-no-update-file", "the package " + report.failedUrl +
                                            " holds no update file for " +
                                            ModelText(state.deviceInfo.typeCode)};
    case DownloadStep::None:
      break;
  }
  return {"download-failed", why.empty() ? "the download did not finish" : why};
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
    out << "Server version: " << TerminalSafe(state.serverVersion) << '\n'
        << "Package:        " << TerminalSafe(state.PackageUrl) << '\n';
    if (!report.transferError.empty()) {
      out << "Error:          " << TerminalSafe(report.transferError) << '\n';
    }
    for (const auto& item : report.failed) {
      out << "Not extracted:  " << TerminalSafe(item.name) << " (result 0x" << std::hex
          << item.result << std::dec << ")\n";
    }
    if (ok) {
      out << "Update file:    " << TerminalSafe(state.UpdateFilePath.string()) << '\n'
          << "Firmware:       " << TerminalSafe(view.FieldText(ids::kFileFwVersionText)) << '\n'
          << "Voice:          " << TerminalSafe(view.FieldText(ids::kFileVoiceVersionText)) << '\n'
          << "Database:       " << TerminalSafe(view.FieldText(ids::kFileDbText)) << '\n';
    } else if (const std::string message = view.LastMessage(); !message.empty()) {
      out << "Message:\n" << TerminalSafe(message, LineBreaks::Keep) << '\n';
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
