// A writing run cut short by Ctrl+C: what each component of the device holds now, the backup
// saved for the run and the command that restores it.
#pragma once

#include <nlohmann/json.hpp>

#include <ostream>

#include "app/app_state.h"

namespace korvan::cli {

// Prints the states (with `json`, one object with "interrupted": true).
void ReportInterruptedRun(const AppState& state, bool json, std::ostream& out);

// The same as JSON members: components, backup, restore.
nlohmann::ordered_json InterruptedRunJson(const AppState& state);

}  // namespace korvan::cli
