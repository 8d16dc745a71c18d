#include "cli/console_session.h"

#include "cli/command_failure.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/detection_worker.h"
#include "app/main_window_steps.h"
#include "app/planted_links.h"
#include "app/run_history.h"
#include "cli/interrupted_run.h"
#include "cli/probe_command.h"
#include "cli/terminal_text.h"
#include "frontend/translation.h"
#include "frontend/version.h"
#include "sources/program_folder.h"

namespace korvan::cli {

using frontend::Tr;

ConsoleSession::ConsoleSession(DiskHost& diskHost, const frontend::GlobalOptions& options,
                               std::ostream& err)
    : host(diskHost),
      view(options.json || !options.progressOnTerminal ? nullptr : &err),
      err_(err),
      json_(options.json),
      interruptHandler_([this] {
        interruptRequest_.Request();
        window.Post([this] { interrupted = true; });
      }) {
  InitMainDialogControls(view);
  state.serverUrl = options.serverUrl;
  state.frontEnd = "korvan";
  state.backups.keep = options.backups;
  state.backups.programVersion = frontend::kProgramVersion;
}

HeldFolder HoldWorkingFolder(const frontend::GlobalOptions& options, std::ostream& err) {
  HeldFolder held;
  std::string error;
  const auto folder = PrepareProgramFolder(options.workdir, error);
  if (!folder) {
    err << "korvan: " << TerminalSafe(error) << "\n";
    held.status = kUnusableFolderExit;
    return held;
  }
  auto attempt = workdir::TakeRunLock(*folder, "korvan");
  if (attempt.outcome != workdir::RunLockAttempt::Outcome::Taken) {
    err << "korvan: " << TerminalSafe(attempt.message) << "\n";
    held.status = attempt.outcome == workdir::RunLockAttempt::Outcome::Busy ? kBusyFolderExit
                                                                            : kUnusableFolderExit;
    return held;
  }
  if (auto link = FindPlantedLink(*folder)) {
    // TRANSLATORS: {1} says which link was found planted in the working folder.
    err << "korvan: " << Tr("{1}; nothing was done", {TerminalSafe(*link)}) << '\n';
    held.status = kUnusableFolderExit;
    return held;
  }
  held.folder = *folder;
  held.lock = std::move(attempt.lock);
  return held;
}

int ConsoleSession::PrepareFolder(const frontend::GlobalOptions& options, std::ostream& err) {
  HeldFolder held = HoldWorkingFolder(options, err);
  if (held.status != 0) {
    return held.status;
  }
  folderLock_ = std::move(held.lock);
  state.programFolder = held.folder;
  return 0;
}

std::optional<UnfinishedRun> ConsoleSession::PointOutUnfinishedRun(std::ostream& err) const {
  auto unfinished = LastUnfinishedRun(RecordsFolder(state), state.deviceInfo.typeCode);
  if (unfinished) {
    // Made of history.jsonl's fields: the backup's folder, the time, the error.
    err << "korvan: " << TerminalSafe(UnfinishedRunText(*unfinished)) << "\n";
  }
  return unfinished;
}

void ConsoleSession::RunUntil(const std::function<bool()>& done) {
  window.RunUntil([&] { return interrupted || done(); }, std::chrono::hours(24 * 365));
  window.RunPending();
}

void ConsoleSession::LeaveIfInterrupted() {
  if (!interrupted) {
    return;
  }
  view.EndProgressLine();
  // TRANSLATORS: the run was ended by Ctrl+C.
  err_ << "korvan: " << Tr("interrupted") << '\n';
  err_.flush();
  std::fflush(nullptr);
  std::_Exit(kInterruptedExit);
}

void ConsoleSession::FinishUpdate(UpdateWorker& worker, bool started, std::ostream& out) {
  if (started) {
    RunUntil([this] {
      return state.updatePhase == UpdatePhase::Finished || state.updatePhase == UpdatePhase::Parked;
    });
  }
  const bool ended = worker.Stop();
  LeaveIfInterruptedRun(ended, out);
  window.RunPending();
}

void ConsoleSession::LeaveIfInterruptedRun(bool ended, std::ostream& out) {
  if (!interrupted) {
    return;
  }
  window.RunPending();  // the worker's last reports
  if (state.runProgress.started && state.updatePhase != UpdatePhase::Finished) {
    if (!ended) {
      RecordRunLeftBehind(state);
    }
    view.EndProgressLine();
    ReportInterruptedRun(state, json_, out);
    out.flush();
  }
  LeaveIfInterrupted();
}

std::string DrivesSearched(const frontend::GlobalOptions& options) {
  if (options.drive) {
    // TRANSLATORS: where a device is looked for, put into other messages; {1} is the drive's
    // number.
    return Tr("drive {1}", {std::to_string(*options.drive)});
  }
  // TRANSLATORS: where a device is looked for, put into other messages; {1}-{2} are the
  // numbers of the first and last drive.
  return Tr("drives {1}-{2}", {std::to_string(kFirstDrive), std::to_string(kLastDrive)});
}

bool ConsoleSession::Detect(bool once, bool serviceMode, const frontend::GlobalOptions& options,
                            std::ostream& err) {
  state.serviceMode = serviceMode;
  if (!once && !options.json) {
    err << (options.drive
                // TRANSLATORS: {1} is the drive's number.
                ? Tr("Searching drive {1} until a device answers (Ctrl+C to give up)...",
                     {std::to_string(*options.drive)})
                // TRANSLATORS: {1}-{2} are the numbers of the first and last drive.
                : Tr("Searching drives {1}-{2} until a device answers (Ctrl+C to give up)...",
                     {std::to_string(kFirstDrive), std::to_string(kLastDrive)}))
        << '\n';
  }
  DetectionWorker worker(
      host, slots, window, view, state,
      DetectionOptions{std::chrono::milliseconds(1000), once ? 1 : 0, options.drive.value_or(-1)});
  worker.Start();
  RunUntil([this] {
    return state.detectionPhase == DetectionPhase::Ready ||
           state.detectionPhase == DetectionPhase::NotFound;
  });
  // The window's detection parks for the rest of the run; here it has done its part.
  worker.Stop();
  LeaveIfInterrupted();
  window.RunPending();
  view.EndProgressLine();
  return state.detectionPhase == DetectionPhase::Ready;
}

int ReportNoDevice(DiskHost& host, const frontend::GlobalOptions& options, std::ostream& out,
                   std::ostream& err) {
  const std::string first = std::to_string(kFirstDrive);
  const std::string last = std::to_string(kLastDrive);
  if (options.json) {
    const std::string reason =
        options.drive
            // TRANSLATORS: {1} is the drive's number, {2} its name on this computer.
            ? Tr("no device answered on drive {1} ({2})",
                 {std::to_string(*options.drive), host.DriveName(*options.drive)})
            // TRANSLATORS: {1}-{2} are the numbers of the first and last drive.
            : Tr("no device answered on drives {1}-{2}", {first, last});
    ReportFailure(options, {"no-device", reason}, out, err);
  } else {
    out << (options.drive
                // TRANSLATORS: {1} is the drive's number, {2} its name on this computer.
                ? Tr("No device answered on drive {1} ({2}).",
                     {std::to_string(*options.drive), host.DriveName(*options.drive)})
                // TRANSLATORS: {1}-{2} are the numbers of the first and last drive.
                : Tr("No device answered on drives {1}-{2}.", {first, last}))
        << '\n';
  }
  ReportUnopenableDisks(host, err);
  return kExitFailed;
}

}  // namespace korvan::cli
