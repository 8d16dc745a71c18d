/*
 * Reads a backup's controller and data-flash images the way the detection reads a device's
 * memories, to judge whether they may be restored. `VersionsOfImages` builds the versions the
 * detection would show from the two images. `JudgeBackupImages` checks three things in turn and
 * returns a reason at the first failure: the data flash's version record must name the device's
 * model, the controller image must carry a firmware version where the device's own does, and the
 * versions read must equal the manifest's texts. `SameBytes` compares a byte range of two files
 * chunk by chunk.
 */
#include "app/backup_images.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

#include "app/main_window_steps.h"
#include "device/device_copies.h"
#include "device/model_catalogue.h"
#include "device/version_record.h"
#include "flash/version_extraction.h"
#include "workdir/working_files.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Reads the whole version record at `address`; nullopt when the file cannot be opened or ends
// before `address` plus the record size.
std::optional<VersionRecordBytes> RecordAt(const fs::path& image, uint64_t address) {
  auto file =
      workdir::OpenFile(image.parent_path(), workdir::LastStep(image), workdir::Access::Read);
  VersionRecordBytes record{};
  if (!file || file->ReadAt(address, record.data(), record.size()) != record.size()) {
    return std::nullopt;
  }
  return record;
}

// Only `typeCode` is set, so `BackupModelName` falls back to "type<code>" for a code the catalogue
// does not name; type 25 gives "<name> (type 25)".
std::string ModelText(int type) {
  DeviceInfo device;
  device.typeCode = static_cast<int8_t>(type);
  return BackupModelName(device) + " (type " + std::to_string(type) + ")";
}

// `text` as the manifest keeps it: bytes that are not UTF-8 (a database text holds the
// device's bytes as they are) become U+FFFD there.
std::string AsInManifest(const std::string& text) {
  // Dumped with the same replace handler `StageBackup` used when it wrote the manifest, then
  // parsed back, so a text read from the images compares equal to what the manifest stored.
  const std::string dumped =
      nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return nlohmann::json::parse(dumped).get<std::string>();
}

}  // namespace

DeviceInfo VersionsOfImages(int8_t type, const fs::path& controller, const fs::path& flash) {
  // In the detection's order: the firmware's record, then the data flash's record while the
  // country is still unknown, then the data flash's own versions.
  DeviceInfo info;
  info.typeCode = type;
  ExtractFirmwareVersion(type, controller, info);
  const uint32_t flashSize = ModelCatalogue::FlashSize(type);
  if (flashSize > 0) {
    const uint32_t address = ModelCatalogue::FlashVersionRecordAddress(type);
    // A record that would run past the end of the flash is not read; the model check is then
    // skipped and only the flash versions are extracted.
    if (address + kVersionRecordSize <= flashSize) {
      ApplyFlashVersionRecord(RecordAt(flash, address), info);
    }
    ExtractFlashVersions(type, flash, info);
  }
  // Only type codes 1 through 8 count as legacy.
  info.legacyModel = type >= 1 && type <= 8;
  return info;
}

std::optional<std::string> JudgeBackupImages(int8_t type, const fs::path& controller,
                                             const fs::path& flash,
                                             const fs::path& deviceController,
                                             const BackupManifest& manifest, DeviceInfo& versions) {
  const uint32_t flashSize = ModelCatalogue::FlashSize(type);
  const uint32_t address = ModelCatalogue::FlashVersionRecordAddress(type);
  // Models without data flash, or whose record lies beyond it, skip the model check.
  if (flashSize > 0 && address + kVersionRecordSize <= flashSize) {
    const auto record = RecordAt(flash, address);
    if (!record || !HasVersionRecordMagic(*record)) {
      return "the backup's data flash holds no version record where " + ModelText(type) +
             " keeps it: it is not a data flash of this model";
    }
    if (VersionRecordType(*record) != static_cast<uint8_t>(type)) {
      return "the backup's data flash is of " + ModelText(VersionRecordType(*record)) +
             ", the device is " + ModelText(type);
    }
  }
  // The data flash's record stands in for a firmware version the controller memory lacks, so
  // the firmware's own is asked for where the device's firmware has one: any bytes would
  // otherwise pass for it.
  const auto firmwareOf = [type](const fs::path& image) {
    DeviceInfo info;
    info.typeCode = type;
    ExtractFirmwareVersion(type, image, info);
    return info.fwVersion;
  };
  // A default `DeviceInfo`'s firmware version is taken as "no version".
  const VersionDigits none = DeviceInfo{}.fwVersion;
  if (firmwareOf(controller) == none && firmwareOf(deviceController) != none) {
    return "the backup's controller image holds no firmware version, where the device's "
           "firmware has one: it is not a firmware of " +
           ModelText(type);
  }
  // Filled before the manifest comparison, so `versions` also holds what was read when a version
  // mismatch is returned.
  versions = VersionsOfImages(type, controller, flash);
  // `recorded` refers to the manifest's own strings; the first mismatch, in the order firmware,
  // voice, database, is reported.
  const struct {
    const char* what;
    std::string read;
    const std::string& recorded;
  } checks[] = {
      {"firmware", AsInManifest(DetectedVersionText(versions.fwVersion)), manifest.firmware},
      {"voice", AsInManifest(DetectedVersionText(versions.voiceVersion)), manifest.voice},
      {"database", AsInManifest(DetectedDbVersionText(versions.dbVersion)), manifest.database},
  };
  for (const auto& check : checks) {
    if (check.read != check.recorded) {
      return std::string("the backup's images hold ") + check.what + " " + check.read +
             ", its manifest says " + check.recorded;
    }
  }
  return std::nullopt;
}

bool SameBytes(const fs::path& a, const fs::path& b, uint64_t offset, uint64_t length) {
  auto first = workdir::OpenFile(a.parent_path(), workdir::LastStep(a), workdir::Access::Read);
  auto second = workdir::OpenFile(b.parent_path(), workdir::LastStep(b), workdir::Access::Read);
  if (!first || !second) {
    return false;
  }
  // 1 MiB buffers; for example, 2.5 MiB is compared as 1 MiB, 1 MiB, then 0.5 MiB. A length of 0
  // is true once both files open.
  std::vector<char> x(1 << 20);
  std::vector<char> y(x.size());
  for (uint64_t done = 0; done < length;) {
    const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(x.size(), length - done));
    // A short read means a file ends before `offset + length`, which counts as different.
    if (first->ReadAt(offset + done, x.data(), want) != want ||
        second->ReadAt(offset + done, y.data(), want) != want ||
        !std::equal(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(want), y.begin())) {
      return false;
    }
    done += want;
  }
  return true;
}

}  // namespace korvan
