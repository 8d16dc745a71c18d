// The command line's words for an update file that Open refuses: what is wrong with it, naming
// the file, and a stable code for scripts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/command_failure.h"
#include "sources/update_file_diagnosis.h"

namespace korvan::cli {

// `file` as the user gave it; `deviceType` the detected model (or --type), none before the
// detection.
CommandFailure UpdateFileFailure(const UpdateFileDiagnosis& diagnosis, const std::string& file,
                                 std::optional<int8_t> deviceType);

// Why Open refused `file` (as the user gave it) on a device of `type`.
CommandFailure UpdateFileRefusal(const std::string& file, int8_t type);

// Why no model at all would take `file`; nullopt when some model would. Checked before any
// device is read.
std::optional<CommandFailure> RefusedByEveryModel(const std::string& file);

// "FERN_ULTRA (model 26)"; "model 7" for a code the catalogue has no model for.
std::string ModelText(int8_t type);

}  // namespace korvan::cli
