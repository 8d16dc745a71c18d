/*
 * Builds the disk host a front end works through: the platform's own host unless the options ask
 * for simulation, otherwise a simulated host holding one device per --device-dir folder plus, for
 * --simulate, a preset device on the default drive. Each device is given the options' command
 * delay, and the fault when it is aimed at its drive, before it is attached. A drive number taken
 * twice, or a folder that cannot be loaded, writes a message to `err` and returns null.
 */
#include "frontend/device_source.h"

#include <set>

#include "device/platform_host.h"
#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/simulated_disk_host.h"
#include "frontend/translation.h"

namespace korvan::frontend {
namespace {

// Any kind other than Stall is taken as an unplug; in both cases `answered` is the number of
// commands the device answers before the fault.
void GiveFault(emu::SimulatedDevice& device, const SimulatedFault& fault) {
  if (fault.kind == SimulatedFault::Kind::Stall) {
    device.StallAfter(fault.answered);
  } else {
    device.DisconnectAfter(fault.answered);
  }
}

// What the options make of the simulated device on `drive`: its time per command, its fault.
void Configure(emu::SimulatedDevice& device, const GlobalOptions& options, int drive) {
  if (options.simLatency) {
    device.SetCommandDelay(*options.simLatency);
  }
  if (options.simulateFault && options.simulateFault->Hits(drive)) {
    GiveFault(device, *options.simulateFault);
  }
}

}  // namespace

std::unique_ptr<DiskHost> MakeDiskHost(const GlobalOptions& options, std::string_view program,
                                       std::ostream& err) {
  if (!options.Simulated()) {
    return MakePlatformDiskHost();
  }
  auto host = std::make_unique<emu::SimulatedDiskHost>();
  std::set<int> taken;
  // Records `drive` in `taken`; a second claim on the same number writes the message and yields
  // false, e.g. two folders both given @3.
  auto claim = [&](int drive, const std::string& what) {
    if (!taken.insert(drive).second) {
      err << program
          << ": "
          // TRANSLATORS: {1} is the option that gives the device, "--simulate" or
          // "--device-dir DIR"; {2} the drive number.
          << Tr("{1} would be drive {2}, which another simulated device already is; give it "
                "another drive with @N",
                {what, std::to_string(drive)})
          << "\n";
      return false;
    }
    return true;
  };

  for (const auto& dir : options.deviceDirs) {
    if (!claim(dir.drive, "--device-dir " + dir.dir.string())) {
      return nullptr;
    }
    auto loaded = emu::LoadDeviceFolder(dir.dir);
    if (!loaded.device) {
      err << program << ": " << loaded.error << "\n";
      return nullptr;
    }
    Configure(*loaded.device, options, dir.drive);
    host->Attach(dir.drive, loaded.device);
  }
  // Claimed after every folder, so when a folder already sits on the default drive it is
  // --simulate that is refused.
  if (options.simulateType) {
    if (!claim(kDefaultSimulatedDrive, "--simulate")) {
      return nullptr;
    }
    emu::PresetOptions preset;
    preset.rawType = *options.simulateType;
    auto device = emu::MakeSimulatedDevice(emu::MakePresetImages(preset));
    Configure(*device, options, kDefaultSimulatedDrive);
    host->Attach(kDefaultSimulatedDrive, std::move(device));
  }
  return host;
}

}  // namespace korvan::frontend
