// A restore: a backup made by BackupStore written back into the attached device through the
// region writers, each unit read back and each region verified. Toolkit-free and blocking; the
// caller runs it on a worker thread and sees its progress through the writer observer.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "app/backup_store.h"
#include "app/detected_copies.h"
#include "app/run_progress.h"
#include "device/device_copies.h"
#include "device/device_info.h"
#include "flash/region_writer.h"

namespace korvan {

// The working files a restore writes from: checked copies of the backup's images, and the
// firmware region cut from the controller image.
inline constexpr std::string_view kRestoreControllerName = "RestoreController.bin";
inline constexpr std::string_view kRestoreFwName = "RestoreFwData.bin";
inline constexpr std::string_view kRestoreFlashName = "RestoreFlashData.bin";

struct RestoreJob {
  std::filesystem::path backupDir;
  // The detected device: what it is, where it is, and the memory copies of its detection
  // (the backup taken before writing is made from them).
  DeviceInfo device;
  int32_t drive = -1;
  std::filesystem::path fwCopy;
  std::filesystem::path flashCopy;
  DetectedCopyGaps copyGaps;     // what those copies lack
  std::filesystem::path folder;  // the working folder
  BackupSettings backups;
};

enum class RestoreOutcome {
  Restored,      // every region written, read back and verified
  Refused,       // the backup is unusable or of another model, or the detection's copies
                 // have gaps: nothing was written
  BackupFailed,  // the device's memories could not be saved first: nothing was written
  WriteFailed,   // a region was written but does not read back as the backup holds it
  Parked,        // the device stopped taking data; reconnect and restore again
  Stopped,       // the program is closing
};

struct RestoreRegion {
  Region region = Region::Firmware;  // Firmware, or Voice for the whole data flash
  bool same = false;                 // the memory holds the image already: not written
  bool attempted = false;
  StepResult result = StepResult::Ok;
};

struct RestoreResult {
  RestoreOutcome outcome = RestoreOutcome::Refused;
  std::string error;                  // why it was refused or stopped, an English sentence
  std::string backupModel;            // the model the backup's manifest names
  std::filesystem::path savedBackup;  // the device's memories as they were before the restore
  DeviceInfo imageVersions;           // what the backup's images hold, read as a detection would
  std::array<RestoreRegion, 2> regions{RestoreRegion{Region::Firmware},
                                       RestoreRegion{Region::Voice}};

  bool ok() const { return outcome == RestoreOutcome::Restored; }
};

// Refused at once when the detection's copies have gaps. Otherwise checks the backup against
// the device (its manifest, the same model code, the images' hashes, the model and versions
// the images themselves hold), saves the device's current memories as a backup (unless backups
// are off), then writes the controller image behind the boot loader and the whole data-flash
// image, each verified; a memory that holds its image already is left alone. A model without
// data flash gets only the firmware region.
// What a restore reports as it goes, on its own thread; each may be empty.
struct RestoreReports {
  std::function<void(Region)> regionStarted;  // before the region's first unit
  // Same (not written), Written or Failed; a region cut short by `stop` is not reported.
  std::function<void(Region, ComponentProgress::State)> regionDone;
  std::function<void(const std::filesystem::path&)> backupSaved;  // before the first write
};

RestoreResult RunRestore(DiskHost& host, DriveSlotTable& slots, const RestoreJob& job,
                         RegionWriterObserver& observer, std::stop_token stop,
                         const RestoreReports& reports = {});

}  // namespace korvan
