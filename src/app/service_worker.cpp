#include "app/service_worker.h"

#include "app/main_window_steps.h"
#include "app/status_bar_poster.h"
#include "device/device_channel.h"
#include "device/device_copies.h"
#include "device/model_catalogue.h"

namespace korvan {

ServiceWorker::ServiceWorker(DiskHost& host, DriveSlotTable& slots, WindowThread& window,
                             View& view, AppState& state)
    : host_(host), slots_(slots), window_(window), view_(view), state_(state) {}

ServiceWorker::~ServiceWorker() {
  Stop();
}

void ServiceWorker::Start(ServiceCommand command) {
  thread_.Stop(StopDeadlineFromNow());  // the last command has ended: it posted so
  state_.serviceCommandRunning = true;
  const int32_t drive = state_.DetectedDrive;
  if (command == ServiceCommand::Read) {
    thread_.Start([this, info = state_.deviceInfo, drive, folder = state_.programFolder](
                      const StopSignal& stop) { Read(stop, info, drive, folder); });
  } else {
    thread_.Start([this, type = state_.deviceInfo.typeCode, drive](const StopSignal& stop) {
      Erase(stop, type, drive);
    });
  }
}

bool ServiceWorker::Stop(StopDeadline deadline) {
  return thread_.Stop(deadline);
}

void ServiceWorker::Read(const StopSignal& stop, DeviceInfo info, int32_t drive,
                         const std::filesystem::path& folder) {
  // The copy applies the data-flash version record to the device record, as at detection.
  StatusBarCopyObserver observer(window_, view_);
  const MemoryCopy copy = ReadFlashToFile(DeviceLink{host_, slots_, drive}, info, folder,
                                          kReadFlashName, observer, stop.Token());
  window_.Post([&state = state_, &view = view_, info, complete = copy.complete()] {
    const uint8_t packageCountry = state.deviceInfo.packageCountry;  // the window's choice
    state.deviceInfo = info;
    state.deviceInfo.packageCountry = packageCountry;
    if (!complete) {
      // Not "готов": the file does not hold the whole flash.
      view.SetStatusText(kConnectionErrorText);
    }
    state.serviceCommandRunning = false;
  });
}

void ServiceWorker::Erase(const StopSignal& stop, int8_t type, int32_t drive) {
  const uint32_t total = ModelCatalogue::FlashSize(type);
  DeviceChannel channel(host_, slots_);
  channel.Claim(drive);
  channel.Open();
  const int slot = channel.FindDriveSlot(drive);
  StatusBarPoster bar(window_, view_);
  UnitBuffer erased;
  erased.fill(0xFF);
  // Write failures are not looked at: the user sees the outcome with READ.
  uint32_t address = 0;
  do {
    channel.WriteUnit(erased, MemorySelector::DataFlash, address);
    bar.Position(slot, FlashCopyPercent(address, total));
    address += kUnitSize;
  } while (address < total && !stop.Requested());
  channel.Close();
  // The copies of the data flash no longer hold what the device does, whatever units were
  // reached: what compares against them reads the flash again first.
  window_.Post([&state = state_] {
    state.flashCopyStale = true;
    state.serviceCommandRunning = false;
  });
}

}  // namespace korvan
