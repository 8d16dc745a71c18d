// `korvan backups`: the working folder's backups (folder, model, versions, time, drive, size,
// whether kept as the model's oldest), and `korvan backups remove FOLDER`.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "frontend/global_options.h"

namespace korvan::cli {

struct BackupsOptions {
  std::optional<std::string> remove;  // the folder to delete
};

int RunBackups(const frontend::GlobalOptions& options, const BackupsOptions& backups,
               std::ostream& out, std::ostream& err);

}  // namespace korvan::cli
