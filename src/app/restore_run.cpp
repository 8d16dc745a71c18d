#include "app/restore_run.h"

#include <optional>
#include <string>

#include "app/backup_images.h"
#include "device/device_channel.h"
#include "device/model_catalogue.h"
#include "workdir/working_files.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
namespace catalogue = ModelCatalogue;

std::string ModelNamed(int8_t type) {
  DeviceInfo device;
  device.typeCode = type;
  return BackupModelName(device) + " (type " + std::to_string(type) + ")";
}

// The firmware region of a controller image: everything behind the boot loader, up to the end
// of the memory. The update writes its last firmware unit padded with 0xFF past the firmware's
// end, so the restore must write that tail back too.
bool CutFirmwareRegion(const fs::path& controller, const fs::path& to, int8_t type,
                       std::string& error) {
  const uint64_t start = catalogue::BootLoaderSize(type);
  std::string bytes(
      catalogue::FwReadLength(type) > start ? catalogue::FwReadLength(type) - start : 0, '\0');
  auto in = workdir::OpenFile(controller.parent_path(), workdir::LastStep(controller),
                              workdir::Access::Read);
  if (!in) {
    error = in.failure.message;
    return false;
  }
  if (in->ReadAt(start, bytes.data(), bytes.size()) != std::optional(bytes.size())) {
    error = "cannot read the firmware region of '" + controller.string() + "'";
    return false;
  }
  if (auto failure = workdir::WriteWholeFile(to.parent_path(), workdir::LastStep(to), bytes)) {
    error = "cannot write the firmware region: " + failure->message;
    return false;
  }
  return true;
}

void RemoveWorkingFiles(const fs::path& folder) {
  for (const std::string_view name : {kRestoreControllerName, kRestoreFwName, kRestoreFlashName}) {
    workdir::RemoveFile(folder, name);
  }
}

}  // namespace

RestoreResult RunRestore(DiskHost& host, DriveSlotTable& slots, const RestoreJob& job,
                         RegionWriterObserver& observer, std::stop_token stop,
                         const RestoreReports& reports) {
  RestoreResult result;
  if (!job.copyGaps.complete()) {
    // The device's memories cannot be saved first, and a device whose reads fail is no place
    // to start writing.
    result.error = IncompleteCopiesText(job.copyGaps) + "; nothing was written";
    return result;
  }
  const int8_t type = job.device.typeCode;
  const auto manifest = ReadBackupManifest(job.backupDir, result.error);
  if (!manifest) {
    return result;
  }
  result.backupModel = manifest->model;
  if (manifest->typeCode != type) {
    result.error = "the backup is of " + ModelNamed(manifest->typeCode) + ", the device is " +
                   ModelNamed(type) + "; nothing was written";
    return result;
  }
  // What is written is what was hashed: copies in the working folder, checked there.
  struct Cleanup {
    const fs::path& folder;
    ~Cleanup() { RemoveWorkingFiles(folder); }
  } cleanup{job.folder};
  const fs::path controller = job.folder / kRestoreControllerName;
  const fs::path firmware = job.folder / kRestoreFwName;
  const fs::path flash = job.folder / kRestoreFlashName;
  const bool hasFlash = catalogue::FlashSize(type) > 0;
  if (!CopyVerifiedImage(job.backupDir / kBackupControllerName, controller, manifest->controller,
                         result.error) ||
      !CopyVerifiedImage(job.backupDir / kBackupFlashName, flash, manifest->dataFlash,
                         result.error) ||
      !CutFirmwareRegion(controller, firmware, type, result.error)) {
    return result;
  }
  if (auto refused =
          JudgeBackupImages(type, controller, flash, job.fwCopy, *manifest, result.imageVersions)) {
    result.error = *refused + "; nothing was written";
    return result;
  }
  // A memory that already holds its image is not written: a restore of an unchanged memory
  // sends no write command, as an update of an unchanged component sends none.
  const uint64_t boot = catalogue::BootLoaderSize(type);
  const uint64_t fwEnd = catalogue::FwReadLength(type);
  result.regions[0].same = fwEnd > boot && SameBytes(controller, job.fwCopy, boot, fwEnd - boot);
  result.regions[1].same =
      hasFlash && SameBytes(flash, job.flashCopy, 0, catalogue::FlashSize(type));

  const bool anyToWrite = !result.regions[0].same || (hasFlash && !result.regions[1].same);
  if (job.backups.enabled() && anyToWrite) {
    const BackupResult saved =
        SaveBackup(job.folder, {job.device, job.fwCopy, job.flashCopy, job.backups.programVersion,
                                job.copyGaps, job.drive});
    if (!saved.ok()) {
      result.outcome = RestoreOutcome::BackupFailed;
      result.error = "the device's memories could not be saved before the restore (" + saved.error +
                     "); nothing was written";
      return result;
    }
    result.savedBackup = saved.path;
    if (reports.backupSaved) {
      reports.backupSaved(saved.path);
    }
  }

  for (RestoreRegion& region : result.regions) {
    if (region.region == Region::Voice && !hasFlash) {
      continue;  // the model has no data flash
    }
    if (region.same) {
      if (reports.regionDone) {
        reports.regionDone(region.region, ComponentProgress::State::Same);
      }
      continue;  // the memory holds the image already
    }
    if (stop.stop_requested()) {
      result.outcome = RestoreOutcome::Stopped;
      return result;
    }
    DeviceChannel channel(host, slots);
    channel.Claim(job.drive);
    channel.Open();
    const int slot = channel.FindDriveSlot(job.drive);
    const RegionWrite request{
        .region = region.region,
        .typeCode = type,
        .source = region.region == Region::Firmware ? firmware : flash,
        .verify = true,
        .databaseAddress = 0,
        .link = DeviceLink{host, slots, job.drive},
        .folder = job.folder,
        .stop = stop,
    };
    region.attempted = true;
    if (reports.regionStarted) {
      reports.regionStarted(region.region);
    }
    region.result = WriteRegion(channel, slot, request, observer);
    channel.Close();
    if (reports.regionDone && !stop.stop_requested()) {
      reports.regionDone(region.region, region.result == StepResult::Ok
                                            ? ComponentProgress::State::Written
                                            : ComponentProgress::State::Failed);
    }
    switch (region.result) {
      case StepResult::Ok:
        break;
      case StepResult::Parked:
        result.outcome = stop.stop_requested() ? RestoreOutcome::Stopped : RestoreOutcome::Parked;
        result.error = "the device stopped taking data; reconnect the USB cable and restore again";
        return result;
      case StepResult::FileOpenFailed:
        result.outcome = RestoreOutcome::WriteFailed;
        result.error = "the image does not fit the device's memory; nothing more was written";
        return result;
      case StepResult::VerifyFailed:
      case StepResult::LinkLost:
        // The next region is still written: the device is best left holding as much of the
        // backup as it takes.
        result.outcome = RestoreOutcome::WriteFailed;
        break;
    }
  }
  if (result.outcome == RestoreOutcome::WriteFailed) {
    result.error = "a region does not read back as the backup holds it; restore again";
  } else {
    result.outcome = RestoreOutcome::Restored;
    // Only now may older backups go, and never the one just restored from: until the device
    // holds it, it may be the only way back.
    if (!result.savedBackup.empty()) {
      PruneBackups(job.folder / kBackupsFolderName, BackupModelName(job.device), job.backups.keep,
                   {job.backups.keepSince, job.backupDir});
    }
  }
  return result;
}

}  // namespace korvan
