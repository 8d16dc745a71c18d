/*
 * Turns the per-component progress of a writing run into history texts. ComponentHistoryResult
 * maps each state to a fixed history word, with Writing counted as partly written.
 * ComponentStateText adds how far a Writing component got, counted in units. InterruptedRunEntry
 * builds the entry for a run cut off mid-way from the run's history seed and these texts, and
 * AnythingWritten tells whether any component got past Untouched or Same.
 */
#include "app/run_progress.h"

#include "device/unit.h"

namespace korvan {
namespace {

uint64_t Units(uint64_t bytes) {
  // Rounds up, so a partial unit counts whole: 0 bytes give 0 units, 1 byte gives 1 unit.
  return (bytes + kUnitSize - 1) / kUnitSize;
}

}  // namespace

std::string_view ComponentHistoryResult(const ComponentProgress& component) {
  using State = ComponentProgress::State;
  switch (component.state) {
    case State::Untouched:
      return kHistoryUntouched;
    case State::Same:
      return kHistorySame;
    case State::Written:
      return kHistoryWritten;
    case State::Failed:
      return kHistoryFailed;
    case State::Writing:
      break;
  }
  return kHistoryPartlyWritten;
}

std::string ComponentStateText(const ComponentProgress& component) {
  if (component.state != ComponentProgress::State::Writing) {
    return std::string(ComponentHistoryResult(component));
  }
  // Every byte was sent while the state is still Writing, so only the read-back check was left.
  if (component.bytesTotal > 0 && component.bytesDone >= component.bytesTotal) {
    return "written, verification not finished";
  }
  if (component.bytesDone == 0) {
    return "partly written: its first unit may have been taken";
  }
  return "partly written: units 1-" + std::to_string(Units(component.bytesDone)) + " of " +
         std::to_string(Units(component.bytesTotal)) + " taken";
}

HistoryEntry InterruptedRunEntry(const RunProgress& progress, std::string_view why) {
  // Without a history seed the entry starts empty, so its model and versions stay blank.
  HistoryEntry entry = progress.history.value_or(HistoryEntry{});
  entry.components.clear();
  std::string halfDone;
  for (const ComponentProgress& component : progress.components) {
    entry.components.push_back({component.name, std::string(ComponentHistoryResult(component))});
    if (component.state == ComponentProgress::State::Writing) {
      halfDone += "; " + component.name + " " + ComponentStateText(component);
    }
  }
  entry.error = std::string(kInterruptedRunError) + halfDone;
  if (!why.empty()) {
    entry.error += "; " + std::string(why);
  }
  // What the device holds now: the file's version where a component was written whole, what
  // it held before where nothing was written, nothing known where the writing was cut short.
  entry.after = entry.before;
  ApplyComponentResults(entry, progress.fileVersions);
  return entry;
}

bool AnythingWritten(const RunProgress& progress) {
  for (const ComponentProgress& component : progress.components) {
    if (component.state == ComponentProgress::State::Writing ||
        component.state == ComponentProgress::State::Written ||
        component.state == ComponentProgress::State::Failed) {
      return true;
    }
  }
  return false;
}

}  // namespace korvan
