// A link where one of the working folder's own files or folders belongs is refused before a run
// starts: every file of the folder is written without following links anyway, but a run that
// would meet one half-way (after the device was read, or in the middle of an update) is better
// not started at all, and the user learns at once which name to remove.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace korvan {

// The message for the first link found in `folder` at the name of a working file or folder
// (the device copies, read-back files, downloads and their ".part" files, Parameters.ini,
// Schema.csv, history.jsonl, the update and backups folders); nullopt when there is none.
std::optional<std::string> FindPlantedLink(const std::filesystem::path& folder);

}  // namespace korvan
