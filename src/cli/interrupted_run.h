// A writing run cut short by Ctrl+C: what each component of the device holds now, the backup
// saved for the run and the command that restores it, and the run's history line when its
// worker was let go inside a device command and could not write it.
#pragma once

#include <ostream>

#include "app/app_state.h"

namespace korvan::cli {

// Prints the states (with `json`, one object with "interrupted": true).
void ReportInterruptedRun(const AppState& state, bool json, std::ostream& out);

// The history line of a run whose worker never came back from the device.
void RecordRunLeftBehind(const AppState& state);

}  // namespace korvan::cli
