// One command-line run of the main window's logic: the state, the console window, the window
// thread (this thread, pumping posted tasks) and the detection that every device command
// starts with.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "app/app_state.h"
#include "app/stop_signal.h"
#include "app/task_queue.h"
#include "app/unfinished_run.h"
#include "app/update_worker.h"
#include "cli/console_view.h"
#include "cli/interrupt_watch.h"
#include "device/drive_slot_table.h"
#include "device/scsi_transport.h"
#include "frontend/global_options.h"
#include "workdir/run_lock.h"

namespace korvan::cli {

// The working folder cannot be made or used: not the user's own, not writable, or a link
// planted at one of its working names.
inline constexpr int kUnusableFolderExit = 1;
inline constexpr int kBusyFolderExit = 3;  // another run holds the working folder

// The working folder, made ready and taken for this run (one run per folder).
struct HeldFolder {
  // 0 when it is this run's; after telling `err` why not, kUnusableFolderExit when it cannot be
  // used (it cannot be made or written, is not the user's own, or holds a link at a working
  // name) and kBusyFolderExit when another run holds it.
  int status = 0;
  std::filesystem::path folder;
  std::unique_ptr<workdir::RunLock> lock;  // held until this is gone
};
HeldFolder HoldWorkingFolder(const frontend::GlobalOptions& options, std::ostream& err);

class ConsoleSession {
 public:
  // Live progress goes to `err` when it is a terminal and the output is not JSON.
  ConsoleSession(DiskHost& host, const frontend::GlobalOptions& options, std::ostream& err);

  // Makes the working folder ready and takes it for this run (one run per folder). 0 when it
  // is this run's; after telling `err` why not, kUnusableFolderExit when it cannot be used (it
  // cannot be made or written, is not the user's own, or holds a link at a working name) and
  // kBusyFolderExit when another run holds it.
  int PrepareFolder(const frontend::GlobalOptions& options, std::ostream& err);

  // The detection, as the window runs it, until model and versions are shown; with `once` a
  // single scan. Returns whether a device was read.
  bool Detect(bool once, bool serviceMode, const frontend::GlobalOptions& options,
              std::ostream& err);

  // After a detection: when the last writing run recorded for this model left the device
  // half-written, says so on `err` (with the backup to restore) and returns it.
  std::optional<UnfinishedRun> PointOutUnfinishedRun(std::ostream& err) const;

  // Runs the posted tasks on this thread until `done` holds or Ctrl+C came.
  void RunUntil(const std::function<bool()>& done);

  // After Ctrl+C, once the workers have been stopped (or let go): says so and ends the process
  // with kInterruptedExit. Nothing is destroyed on the way, since a worker let go inside a
  // device command may still be using the session.
  void LeaveIfInterrupted();

  // The end of a command that may have started `worker`: waits for the run to finish or park
  // when `started`, then stops the worker (a parked one ends here: the program is closing)
  // and runs what it posted last. After Ctrl+C, LeaveIfInterruptedRun.
  void FinishUpdate(UpdateWorker& worker, bool started, std::ostream& out);

  // After Ctrl+C during a writing run whose worker has been stopped (`ended`: it came back;
  // else it was let go inside a device command): records the run in the history when its
  // worker could not, prints on `out` what each component holds now, the backup and the
  // command that restores it, then leaves as LeaveIfInterrupted does.
  void LeaveIfInterruptedRun(bool ended, std::ostream& out);

  // Whether Ctrl+C came, for work that runs on this thread without pumping the posted tasks
  // (a download the command waits for): it answers at once. Any thread.
  bool InterruptRequested() const { return interruptRequest_.Requested(); }

  DiskHost& host;
  DriveSlotTable slots;
  TaskQueue window;
  ConsoleView view;
  AppState state;
  bool interrupted = false;  // set on this thread by the task Ctrl+C posts

 private:
  std::ostream& err_;
  bool json_ = false;
  std::unique_ptr<workdir::RunLock> folderLock_;  // held until the session ends
  StopSignal interruptRequest_;                   // Ctrl+C, as the watch's thread sets it
  InterruptHandlerScope interruptHandler_;        // last: gone before the queue it posts to
};

// "drive N" with --drive, else "drives 0-25": where device commands look.
std::string DrivesSearched(const frontend::GlobalOptions& options);

// Says that no device answered (on the --drive when given; with --json as the error object
// "no-device") and which disks could not be opened. Returns kExitFailed.
int ReportNoDevice(DiskHost& host, const frontend::GlobalOptions& options, std::ostream& out,
                   std::ostream& err);

}  // namespace korvan::cli
