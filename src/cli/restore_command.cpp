#include "cli/restore_command.h"

#include <optional>
#include <string>

#include "app/history_log.h"
#include "app/main_window_steps.h"
#include "app/restore_run.h"
#include "app/run_history.h"
#include "app/update_worker.h"
#include "app/worker_thread.h"
#include "cli/command_failure.h"
#include "cli/console_session.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "cli/text_columns.h"
#include "device/model_catalogue.h"
#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

// The region's name as the run's progress records it.
std::string_view RegionName(Region region) {
  return region == Region::Firmware ? "firmware" : "data flash";
}

// What the progress line says while `region` is written.
const char* RestoringText(Region region) {
  if (region == Region::Firmware) {
    // TRANSLATORS: on the progress line while the firmware is written.
    return Tr("Restoring firmware");
  }
  // TRANSLATORS: on the progress line while the data flash is written.
  return Tr("Restoring data flash");
}

// What the progress line says while `region` is read back and compared.
const char* CheckingText(Region region) {
  if (region == Region::Firmware) {
    // TRANSLATORS: on the progress line while the firmware written is read back and compared.
    return Tr("Checking firmware");
  }
  // TRANSLATORS: on the progress line while the data flash written is read back and compared.
  return Tr("Checking data flash");
}

// The writers' reports reach the console view as tasks posted to this thread.
class ConsoleRestoreObserver final : public RegionWriterObserver {
 public:
  explicit ConsoleRestoreObserver(ConsoleSession& session) : session_(session) {}

  void RegionStarted(Region region) {
    Post(RestoringText(region), 0);
    SetState(region, ComponentProgress::State::Writing);
  }
  // How far the run got, kept on the session's thread for a Ctrl+C to report.
  void SetState(Region region, ComponentProgress::State state) {
    session_.window.Post([&progress = session_.state.runProgress, region, state] {
      for (ComponentProgress& component : progress.components) {
        if (component.name == RegionName(region)) {
          component.state = state;
        }
      }
    });
    writing_ = state == ComponentProgress::State::Writing ? std::optional(region) : std::nullopt;
  }
  void SlotAmount(int, uint64_t done, uint64_t total) override {
    if (!writing_) {
      return;
    }
    session_.window.Post(
        [&progress = session_.state.runProgress, name = RegionName(*writing_), done, total] {
          for (ComponentProgress& component : progress.components) {
            if (component.name == name) {
              component.bytesDone = done;
              component.bytesTotal = total;
            }
          }
        });
  }
  void SlotPosition(int slot, int position) override {
    if (slot == 0) {
      session_.window.Post([&view = session_.view, position] { view.SetStatusPosition(position); });
    }
  }
  void SlotText(int slot, std::string_view text) override {
    if (slot == 0) {
      session_.window.Post(
          [&view = session_.view, text = std::string(text)] { view.SetStatusText(text); });
    }
  }
  void RegionCellText(Region region, std::string_view) override { Post(CheckingText(region), 100); }
  void ShowError(std::string_view text, std::string_view caption) override {
    PostAndWait(session_.window,
                [&view = session_.view, text = std::string(text), caption = std::string(caption)] {
                  view.ShowMessage(text, caption, MessageIcon::Error);
                });
  }

 private:
  void Post(std::string text, int position) {
    session_.window.Post([&view = session_.view, text = std::move(text), position] {
      view.SetStatusText(text);
      view.SetStatusPosition(position);
    });
  }

  ConsoleSession& session_;
  std::optional<Region> writing_;  // touched on the restore's thread only
};

// A region's outcome in the words `korvan update` uses for its cells.
std::string RegionText(const RestoreRegion& region) {
  if (region.same) {
    return std::string(kSameText);
  }
  if (!region.attempted) {
    return "";
  }
  switch (region.result) {
    case StepResult::Ok:
      return std::string(kUpdatedText);
    case StepResult::VerifyFailed:
      return std::string(kVerifyErrorText);
    case StepResult::LinkLost:
      return std::string(kConnectionErrorText);
    case StepResult::FileOpenFailed:
      return std::string(kFileOpenErrorText);
    case StepResult::Parked:
      return std::string(kReconnectText);
  }
  return "";
}

// How the restore ended, in one word for --json.
std::string_view OutcomeWord(RestoreOutcome outcome) {
  switch (outcome) {
    case RestoreOutcome::Restored:
      return "restored";
    case RestoreOutcome::Refused:
      return "refused";
    case RestoreOutcome::BackupFailed:
      return "backup failed";
    case RestoreOutcome::WriteFailed:
      return "write failed";
    case RestoreOutcome::Parked:
      return "parked";
    case RestoreOutcome::Stopped:
      break;
  }
  return "stopped";
}

std::optional<CommandFailure> RestoreFailure(const RestoreResult& result) {
  if (result.ok()) {
    return std::nullopt;
  }
  const std::string why = result.error.empty() ? Tr("the restore did not complete") : result.error;
  switch (result.outcome) {
    case RestoreOutcome::Refused:
      return CommandFailure{"backup-refused", why};
    case RestoreOutcome::BackupFailed:
      return CommandFailure{"device-backup-failed", why};
    case RestoreOutcome::Parked:
      return CommandFailure{"device-stopped", why};
    default:
      return CommandFailure{"restore-failed", why};
  }
}

// The restore's history line. After a restore that ended well the device holds the backup's
// images, whose versions were read from them before writing.
void RecordRestore(const AppState& state, const std::filesystem::path& backupDir,
                   const RestoreResult& result) {
  HistoryEntry entry =
      DeviceHistoryEntry(kHistoryRestore, state.frontEnd, state.deviceInfo, state.DetectedDrive);
  entry.source = backupDir.string();
  entry.backup = result.savedBackup.string();
  entry.after = {};
  bool anyWritten = false;
  for (const RestoreRegion& region : result.regions) {
    const char* name = region.region == Region::Firmware ? "firmware" : "data flash";
    if (region.same) {
      entry.components.push_back({name, std::string(kHistorySame)});
    } else if (region.attempted) {
      anyWritten = true;
      entry.components.push_back(
          {name, std::string(region.result == StepResult::Ok ? kHistoryWritten : kHistoryFailed)});
    }
  }
  if (result.ok()) {
    entry.after = DeviceVersions(result.imageVersions);
  } else if (!anyWritten) {
    entry.after = entry.before;  // nothing was written
  }
  if (!result.ok()) {
    entry.error = result.error.empty() ? "the restore did not complete" : result.error;
  }
  AppendHistory(RecordsFolder(state), std::move(entry));
}

// A failure when `backupDir` is no folder at all; what is inside one is judged by the restore.
std::optional<CommandFailure> MissingBackup(const std::string& backupDir) {
  std::error_code error;
  const auto status = std::filesystem::status(std::filesystem::u8path(backupDir), error);
  const std::string quoted = "'" + backupDir + "'";
  if (status.type() == std::filesystem::file_type::not_found) {
    // TRANSLATORS: {1} is the backup folder the user gave, in quotes.
    return CommandFailure{"backup-refused", Tr("the backup {1} does not exist", {quoted})};
  }
  if (!error && status.type() != std::filesystem::file_type::directory) {
    // TRANSLATORS: {1} is the path the user gave as a backup folder, in quotes.
    return CommandFailure{"backup-refused", Tr("{1} is not a folder, so not a backup", {quoted})};
  }
  return std::nullopt;
}

}  // namespace

int RunRestoreCommand(DiskHost& host, const frontend::GlobalOptions& options,
                      const RestoreOptions& restore, std::ostream& out, std::ostream& err) {
  frontend::GlobalOptions sessionOptions = options;
  sessionOptions.progressOnTerminal = options.progressOnTerminal && !restore.quiet;
  ConsoleSession session(host, sessionOptions, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  // What needs no device comes first: a backup that is not there is refused before the
  // detector is read.
  if (std::optional<CommandFailure> missing = MissingBackup(restore.backupDir)) {
    return ReportFailure(options, *missing, out, err);
  }
  if (!session.Detect(true, false, sessionOptions, err)) {
    return ReportNoDevice(host, options, out, err);
  }
  session.PointOutUnfinishedRun(err);
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(restore.backupDir, ignored);
  const AppState& state = session.state;
  const RestoreJob job{
      .backupDir = absolute.empty() ? std::filesystem::path(restore.backupDir) : absolute,
      .device = state.deviceInfo,
      .drive = state.DetectedDrive,
      .fwCopy = state.FwReadPath,
      .flashCopy = state.FlashReadPath,
      .copyGaps = state.copyGaps,
      .folder = state.programFolder,
      .backups = state.backups,
  };

  std::optional<RestoreResult> result;
  ConsoleRestoreObserver observer(session);
  // Until the restore says otherwise, each memory is untouched; a Ctrl+C reports them as they
  // are then, and records the run.
  RunProgress& progress = session.state.runProgress;
  progress = RunProgress{};
  progress.components.push_back({std::string(RegionName(Region::Firmware))});
  if (ModelCatalogue::FlashSize(state.deviceInfo.typeCode) > 0) {
    progress.components.push_back({std::string(RegionName(Region::Voice))});
  }
  progress.history =
      DeviceHistoryEntry(kHistoryRestore, state.frontEnd, state.deviceInfo, state.DetectedDrive);
  progress.history->source = job.backupDir.string();
  progress.started = true;
  session.state.updatePhase = UpdatePhase::Running;
  const RestoreReports reports{
      .regionStarted = [&observer](Region region) { observer.RegionStarted(region); },
      .regionDone = [&observer](Region region,
                                ComponentProgress::State done) { observer.SetState(region, done); },
      .backupSaved =
          [&session](const std::filesystem::path& saved) {
            session.window.Post([&state = session.state, saved] { state.lastBackup = saved; });
          },
  };
  {
    // On a worker thread, so that Ctrl+C is seen while a region is being written.
    WorkerThread worker;
    worker.Start([&](const StopSignal& stop) {
      RestoreResult done =
          RunRestore(session.host, session.slots, job, observer, stop.Token(), reports);
      session.window.Post([&result, done = std::move(done)] { result = done; });
    });
    session.RunUntil([&result] { return result.has_value(); });
    worker.Stop(StopDeadlineFromNow());
    // The restore's own line is written only when it returns a result: an interrupted one is
    // always recorded here.
    session.LeaveIfInterruptedRun(false, out);
    session.window.RunPending();
    session.state.updatePhase = UpdatePhase::Finished;
  }
  session.view.EndProgressLine();
  if (!result) {
    err << "korvan: " << Tr("the restore ended without a result") << '\n';
    return 1;
  }
  RecordRestore(state, job.backupDir, *result);

  const std::string firmware = RegionText(result->regions[0]);
  const std::string flash = RegionText(result->regions[1]);
  const bool parked = result->outcome == RestoreOutcome::Parked;
  const std::optional<CommandFailure> failure = RestoreFailure(*result);
  if (failure) {
    SayFailure(*failure, err);
  }
  if (options.json) {
    const auto pathOrNull = [](const std::filesystem::path& path) {
      return path.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(path.string());
    };
    nlohmann::ordered_json answer = AnswerJson(failure);
    answer["backup"] = job.backupDir.string();
    answer["model"] = result->backupModel;
    answer["savedBackup"] = pathOrNull(result->savedBackup);
    answer["firmware"] = firmware;
    answer["dataFlash"] = flash;
    answer["status"] = OutcomeWord(result->outcome);
    answer["message"] = session.view.LastMessage();
    answer["parked"] = parked;
    answer["restored"] = result->ok();
    out << JsonLine(answer) << '\n';
  } else {
    // The backup is a folder the user names; its manifest and images are files anyone with
    // the folder could have edited, and the error may quote them.
    // TRANSLATORS: the labels below are each followed by a value on the same line.
    const char* const backupLabel = Tr("Backup:");
    const char* const savedLabel = Tr("Saved:");
    const char* const firmwareLabel = Tr("Firmware:");
    const char* const flashLabel = Tr("Data flash:");
    const char* const errorLabel = Tr("Error:");
    const size_t column =
        LabelColumn({backupLabel, savedLabel, firmwareLabel, flashLabel, errorLabel}, 12);
    out << Padded(backupLabel, column) << TerminalSafe(job.backupDir.string()) << '\n';
    if (!result->savedBackup.empty()) {
      const std::string folder = TerminalSafe(result->savedBackup.string());
      // TRANSLATORS: {1} is the folder of the backup saved just before the restore.
      const std::string saved = Tr("{1} (the device before the restore)", {folder});
      out << Padded(savedLabel, column) << saved << '\n';
    }
    out << Padded(firmwareLabel, column) << firmware << '\n'
        << Padded(flashLabel, column) << flash << '\n';
    if (const std::string message = session.view.LastMessage(); !message.empty()) {
      // TRANSLATORS: a label; the message follows on the next lines.
      out << Tr("Message:") << '\n' << TerminalSafe(message, LineBreaks::Keep) << '\n';
    }
    if (!result->ok()) {
      out << Padded(errorLabel, column) << TerminalSafe(result->error) << '\n';
    }
  }
  return result->ok() ? 0 : kExitFailed;
}

}  // namespace korvan::cli
