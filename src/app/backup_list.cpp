/*
 * Lists the backup folders inside a working folder's backups folder, oldest first, and deletes one
 * of them. `ListBackups` keeps only folders whose names parse as backup names. For each one it
 * adds the size and the manifest's versions and drive, then sorts by the parsed name and marks
 * each model's first entry as its oldest. `RemoveBackup` accepts only a backup name, or a path
 * whose parent is that backups folder, before removing the tree.
 */
#include "app/backup_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "app/backup_store.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Passed to `ReadWholeFile`, so an oversized file is refused rather than read whole.
constexpr uint64_t kManifestLimit = 64 * 1024;  // a manifest is a few hundred bytes

// "20261212-125357" as "2026-12-12 12:53:57".
std::string TimeText(const std::string& stamp) {
  // Relies on the 15-character stamp that `ParseBackupFolderName` checked: date at 0–7, '-' at 8,
  // time at 9–14.
  return stamp.substr(0, 4) + "-" + stamp.substr(4, 2) + "-" + stamp.substr(6, 2) + " " +
         stamp.substr(9, 2) + ":" + stamp.substr(11, 2) + ":" + stamp.substr(13, 2);
}

// A missing or non-string value shows as an empty field.
std::string TextOf(const nlohmann::json& manifest, const char* key) {
  const auto found = manifest.find(key);
  return found != manifest.end() && found->is_string() ? found->get<std::string>() : "";
}

// The sizes of the plain files directly inside (a backup has no folders); links are not
// followed.
uint64_t BytesOf(const workdir::Folder& folder) {
  // A folder that cannot be listed, or a file that cannot be opened or sized, adds 0.
  uint64_t bytes = 0;
  auto entries = folder.List();
  if (!entries) {
    return 0;
  }
  for (const workdir::Entry& entry : *entries) {
    if (entry.kind != workdir::EntryKind::File) {
      continue;
    }
    if (auto file = folder.OpenFile(entry.name, workdir::Access::Read)) {
      bytes += file->Size().value_or(0);
    }
  }
  return bytes;
}

void ReadManifest(const workdir::Folder& folder, BackupListing& listing) {
  const auto text = workdir::ReadWholeFile(folder.Path(), kBackupManifestName, kManifestLimit);
  if (!text) {
    listing.problem = text.failure.message;
    return;
  }
  // Parsed without exceptions: bad JSON yields a discarded value instead of throwing.
  const auto manifest = nlohmann::json::parse(*text.value, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) {
    listing.problem = "its " + std::string(kBackupManifestName) + " is not a JSON object";
    return;
  }
  listing.firmware = TextOf(manifest, "firmware");
  listing.voice = TextOf(manifest, "voice");
  listing.database = TextOf(manifest, "database");
  const auto drive = manifest.find("drive");
  // A `null` drive, or any value outside 0–255, leaves `drive` unset.
  if (drive != manifest.end() && drive->is_number_integer() && *drive >= 0 && *drive <= 255) {
    listing.drive = drive->get<int>();
  }
}

}  // namespace

workdir::Result<std::vector<BackupListing>> ListBackups(const fs::path& workdir) {
  workdir::Result<std::vector<BackupListing>> result;
  auto root = workdir::Folder::Open(workdir);
  if (!root) {
    result.failure = root.failure;
    return result;
  }
  result.value.emplace();
  // No backups folder is not a failure: the list is present and empty.
  if (root->KindOf(kBackupsFolderName) == workdir::EntryKind::Missing) {
    return result;  // nothing backed up yet
  }
  auto backups = root->Enter(kBackupsFolderName, false);
  // A failed `Enter` leaves `entries` empty, so one check covers both steps; the failure of
  // whichever step failed is reported.
  auto entries = backups ? backups->List() : workdir::Result<std::vector<workdir::Entry>>{};
  if (!entries) {
    result.value.reset();
    result.failure = backups ? entries.failure : backups.failure;
    return result;
  }
  std::vector<std::pair<BackupFolderName, BackupListing>> found;
  for (const workdir::Entry& entry : *entries) {
    const auto name = ParseBackupFolderName(entry.name);
    if (!name || entry.kind != workdir::EntryKind::Folder) {
      continue;
    }
    BackupListing listing;
    listing.folder = entry.name;
    listing.path = backups->PathOf(entry.name);
    listing.model = name->model;
    listing.time = TimeText(name->stamp);
    // A folder that cannot be entered is still listed, with 0 bytes and the reason.
    if (auto folder = backups->Enter(entry.name, false)) {
      listing.bytes = BytesOf(*folder);
      ReadManifest(*folder, listing);
    } else {
      listing.problem = folder.failure.message;
    }
    found.emplace_back(*name, std::move(listing));
  }
  // Same name order that `PruneBackups` sorts by, so the entry marked oldest is the one pruning
  // keeps.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, bool> seen;  // the models whose oldest is listed already
  for (auto& [name, listing] : found) {
    // `exchange` returns the model's previous flag, so only its first entry in sorted order gets
    // `oldest`.
    listing.oldest = !std::exchange(seen[name.model], true);
    result.value->push_back(std::move(listing));
  }
  return result;
}

std::optional<workdir::Failure> RemoveBackup(const fs::path& workdir, const fs::path& folder) {
  const fs::path backupsPath = workdir / kBackupsFolderName;
  const std::string name = workdir::LastStep(folder);
  // A name alone, or a path whose folder is the backups folder: nothing elsewhere is removed.
  std::error_code error;
  // A bare name has no parent and means the backups folder. The `error_code` overload of
  // `equivalent` returns false instead of throwing when a path is missing.
  const bool inside =
      !folder.has_parent_path() || fs::equivalent(folder.parent_path(), backupsPath, error);
  if (!inside || !ParseBackupFolderName(name)) {
    return workdir::Failure{"'" + folder.string() + "' is not a backup folder of " +
                            backupsPath.string() + " (see korvan backups)"};
  }
  auto root = workdir::Folder::Open(workdir);
  // Same fall-through as above: the failure of the step that failed is returned.
  auto backups = root ? root->Enter(kBackupsFolderName, false) : workdir::Result<workdir::Folder>{};
  if (!backups) {
    return root ? backups.failure : root.failure;
  }
  if (backups->KindOf(name) != workdir::EntryKind::Folder) {
    return workdir::Failure{"there is no backup folder " + backups->PathOf(name).string(), false,
                            true};
  }
  return backups->RemoveTree(name);
}

}  // namespace korvan
