// A device left half-written: the last writing run (update, download, restore, settings)
// recorded in the working folder's history for a device of the model just detected, when it
// ended with a component partly written or failed. Pointed out at the start of the next run, so
// that the way back (the backup saved before it) is not forgotten.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/history_log.h"

namespace korvan {

struct UnfinishedRun {
  HistoryEntry run;
  std::vector<std::string> halfDone;  // the components partly written or failed
};

// The last writing run for model `typeCode` in `records`' history, when it left a component
// partly written or failed; nothing otherwise (no such run, or the last one ended well).
std::optional<UnfinishedRun> LastUnfinishedRun(const std::filesystem::path& records, int typeCode);

// "the last update of this detector, at TIME, stopped while writing the firmware; its backup
// is BACKUP: korvan restore BACKUP, or run the update again".
std::string UnfinishedRunText(const UnfinishedRun& unfinished);

}  // namespace korvan
