// A writing run cut short by Ctrl+C: what each component of the device holds now, the backup
// saved for the run and the command that restores it.
#pragma once

#include <ostream>

#include "app/app_state.h"

namespace korvan::cli {

// Prints the states (with `json`, one object with "interrupted": true).
void ReportInterruptedRun(const AppState& state, bool json, std::ostream& out);

}  // namespace korvan::cli
