// `ServiceWorker`: the service mode's two device commands on a thread of their own. READ copies
// the whole data flash into ReadFlashData.bin, ERASE fills it with 0xFF, one unit a command:
// 16 MiB on the large models. On the window thread a detector that stops answering in the
// middle would freeze the window for good (nothing but killing the program would end it); here
// End, the close box and SIGTERM stop the command as they stop an update. The bar shows the
// command's progress through posted tasks, as the detection's copy does; every change of
// AppState is posted to the window thread.
#pragma once

#include "app/app_state.h"
#include "app/view.h"
#include "app/window_thread.h"
#include "app/worker_thread.h"
#include "device/drive_slot_table.h"
#include "device/scsi_transport.h"

namespace korvan {

enum class ServiceCommand { Read, Erase };

class ServiceWorker {
 public:
  // `view` and `state` are touched only by tasks posted to `window`; they must outlive the
  // tasks, and the worker must be stopped before they go.
  ServiceWorker(DiskHost& host, DriveSlotTable& slots, WindowThread& window, View& view,
                AppState& state);
  ~ServiceWorker();
  ServiceWorker(const ServiceWorker&) = delete;
  ServiceWorker& operator=(const ServiceWorker&) = delete;

  // Starts `command` on the detected drive; call on the window thread, with no service command
  // running (state.serviceCommandRunning false). Sets state.serviceCommandRunning until the
  // command has ended.
  void Start(ServiceCommand command);
  // Asks the command to end and waits until `deadline`; false when a device command still
  // holds the thread (see WorkerThread::Stop).
  bool Stop(StopDeadline deadline = StopDeadlineFromNow());

 private:
  void Read(const StopSignal& stop, DeviceInfo info, int32_t drive,
            const std::filesystem::path& folder);
  void Erase(const StopSignal& stop, int8_t type, int32_t drive);

  DiskHost& host_;
  DriveSlotTable& slots_;
  WindowThread& window_;
  View& view_;
  AppState& state_;
  WorkerThread thread_;
};

}  // namespace korvan
