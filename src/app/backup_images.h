// What a backup's images say of themselves. The manifest's hashes come from the same untrusted
// folder as the images, so they only catch accidents: before a restore writes anything, the
// images are read the way the detection reads a device's memories, and must hold what the
// manifest says and be the device's model.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/backup_store.h"
#include "device/device_info.h"

namespace korvan {

// The versions the detection would show for a device holding these images (`flash` is ignored
// for a model without data flash).
DeviceInfo VersionsOfImages(int8_t type, const std::filesystem::path& controller,
                            const std::filesystem::path& flash);

// Why the images `controller` and `flash` cannot be restored into a device of model `type`
// whose controller memory is copied in `deviceController`: the data flash's version record
// does not name that model, the controller image carries no firmware version where the
// device's own memory does, or the versions read from the images differ from those `manifest`
// records. nullopt when they hold what they claim; then `versions` has what was read.
std::optional<std::string> JudgeBackupImages(int8_t type, const std::filesystem::path& controller,
                                             const std::filesystem::path& flash,
                                             const std::filesystem::path& deviceController,
                                             const BackupManifest& manifest, DeviceInfo& versions);

// Whether bytes [offset, offset + length) of the files `a` and `b` are the same; false when
// either cannot be read that far.
bool SameBytes(const std::filesystem::path& a, const std::filesystem::path& b, uint64_t offset,
               uint64_t length);

}  // namespace korvan
