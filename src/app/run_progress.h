// How far a writing run's components got: what the device holds when the run is cut short by
// Ctrl+C, the window's close or a device that stops answering. The worker keeps it as it goes
// and posts each change to the window thread, so a front end can still say it, and record it,
// when the worker itself is stuck in a command that never returns.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/history_log.h"

namespace korvan {

// How the history's error of a run cut short begins.
inline constexpr std::string_view kInterruptedRunError = "interrupted";

struct ComponentProgress {
  enum class State { Untouched, Same, Writing, Written, Failed };
  std::string name;  // "firmware", "voice", "database", "signature", "settings"
  State state = State::Untouched;
  uint64_t bytesDone = 0;   // of its units, taken and read back
  uint64_t bytesTotal = 0;  // 0 until its writing starts
};

struct RunProgress {
  std::vector<ComponentProgress> components;
  // The run's history line as it began (kind, device, source, versions before), and the
  // versions a component written whole leaves on the device.
  std::optional<HistoryEntry> history;
  HistoryVersions fileVersions;
  bool started = false;  // a writing run is under way or was
};

// "written", "same", "failed", "untouched", or "partly written: units 1-123 of 456 taken" (and
// "written, verification not finished" for one cut short after its last unit).
std::string ComponentStateText(const ComponentProgress& component);

// The history's word for the component (kHistoryWritten, kHistorySame, kHistoryFailed,
// kHistoryPartlyWritten, kHistoryUntouched).
std::string_view ComponentHistoryResult(const ComponentProgress& component);

// The history line of a run cut short: each component's state, and the error "interrupted"
// followed by what was left half-done and `why` (e.g. "the device had stopped answering").
HistoryEntry InterruptedRunEntry(const RunProgress& progress, std::string_view why);

// Whether any component was written, in part or whole: then the device may hold a mix.
bool AnythingWritten(const RunProgress& progress);

}  // namespace korvan
