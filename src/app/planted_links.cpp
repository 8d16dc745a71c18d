/*
 * Checks the working folder for a link standing at any name the program writes, before a run
 * begins. It opens the folder through workdir, tests each fixed working name in turn, then scans
 * the folder's listing for links whose names end in ".part". The first link found yields its
 * failure message. A folder that cannot be opened yields the open failure's message, so the run is
 * refused then too.
 */
#include "app/planted_links.h"

#include <string_view>

#include "app/backup_store.h"
#include "app/history_log.h"
#include "app/restore_run.h"
#include "app/update_worker.h"
#include "device/device_copies.h"
#include "flash/region_writer.h"
#include "settings/parameters_ini.h"
#include "sources/schema_download.h"
#include "sources/server_download.h"
#include "workdir/working_files.h"

namespace korvan {

std::optional<std::string> FindPlantedLink(const std::filesystem::path& folder) {
  auto root = workdir::Folder::Open(folder);
  if (!root) {
    return root.failure.message;
  }
  const std::string_view names[] = {
      kControllerCopyName, kFlashCopyName,    kReadFlashName,       kVerifyFwName,
      kVerifyVoiceName,    kVerifyDbName,     kVerifySignatureName, kRestoreControllerName,
      kRestoreFwName,      kRestoreFlashName, kParametersIniName,   kSchemaLocalName,
      kHistoryFileName,    kVersionFileName,  kUpdateFolderName,    kBackupsFolderName,
  };
  for (const std::string_view name : names) {
    // Only a link at the name counts: a missing entry or an ordinary file or folder there passes.
    if (root->KindOf(name) == workdir::EntryKind::Link) {
      return workdir::LinkFailure(root->PathOf(name)).message;
    }
  }
  // Every ".part" file is one of ours in the making (a download, an extract, a whole file being
  // replaced).
  if (auto entries = root->List()) {
    for (const workdir::Entry& entry : *entries) {
      if (entry.kind == workdir::EntryKind::Link && entry.name.ends_with(".part")) {
        return workdir::LinkFailure(root->PathOf(entry.name)).message;
      }
    }
  }
  return std::nullopt;
}

}  // namespace korvan
