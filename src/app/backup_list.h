// The backups kept in a working folder, as `korvan backups` lists them, and the removal of one
// by its owner. Their manifests are read as untrusted text: a folder whose manifest cannot be
// read is still listed, with the reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "workdir/working_files.h"

namespace korvan {

struct BackupListing {
  std::string folder;  // its name in the backups folder
  std::filesystem::path path;
  std::string model;  // from the name
  std::string time;   // "2026-12-12 12:53:57", local time, from the name
  // From the manifest, as the window showed them when the backup was made.
  std::string firmware;
  std::string voice;
  std::string database;
  std::optional<int> drive;
  uint64_t bytes = 0;   // of its files
  bool oldest = false;  // the model's oldest, which pruning keeps
  std::string problem;  // why the manifest could not be read; empty when it could
};

// Every backup folder of the working folder, oldest first; empty when there is none. A link or
// anything not named like a backup is not listed.
workdir::Result<std::vector<BackupListing>> ListBackups(const std::filesystem::path& workdir);

// Deletes the backup `folder` (its name, or its path inside the working folder's backups
// folder). Refuses anything else, naming it.
std::optional<workdir::Failure> RemoveBackup(const std::filesystem::path& workdir,
                                             const std::filesystem::path& folder);

}  // namespace korvan
