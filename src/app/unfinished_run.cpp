/*
 * Finds, newest first, the last writing run in the history for a given model, and reports it only
 * when a component was left partly written or failed; UnfinishedRunText turns that into one line
 * naming those components and the backup to restore, if any.
 */
#include "app/unfinished_run.h"

#include "app/run_progress.h"

namespace korvan {
namespace {

bool Writes(const HistoryEntry& entry) {
  return entry.kind == kHistoryUpdate || entry.kind == kHistoryDownload ||
         entry.kind == kHistoryRestore || entry.kind == kHistorySettings;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    // Joins with commas and a final "and": {firmware, voice, database} gives "firmware, voice and
    // database"; one name stands alone.
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return text;
}

}  // namespace

std::optional<UnfinishedRun> LastUnfinishedRun(const std::filesystem::path& records, int typeCode) {
  const HistoryRead history = ReadHistory(records, 0);
  // Only the newest writing run for this model counts: an older half-done run followed by a clean
  // one yields nothing.
  for (auto it = history.entries.rbegin(); it != history.entries.rend(); ++it) {
    if (it->typeCode != typeCode || !Writes(*it)) {
      continue;
    }
    UnfinishedRun unfinished{*it, {}};
    for (const HistoryComponent& component : it->components) {
      if (component.result == kHistoryPartlyWritten || component.result == kHistoryFailed) {
        unfinished.halfDone.push_back(component.name);
      }
    }
    if (unfinished.halfDone.empty()) {
      return std::nullopt;  // the last one ended with the device holding what it wrote
    }
    return unfinished;
  }
  return std::nullopt;
}

std::string UnfinishedRunText(const UnfinishedRun& unfinished) {
  const HistoryEntry& run = unfinished.run;
  // A prefix test: true when the error begins with "interrupted", as a run cut short records it.
  const bool interrupted = run.error.rfind(kInterruptedRunError, 0) == 0;
  std::string text = "the last " + run.kind + " of this detector, at " + run.time + ", " +
                     (interrupted ? "stopped while writing the " : "did not finish writing the ") +
                     Joined(unfinished.halfDone);
  const std::string again = run.kind == kHistoryRestore ? "restore" : run.kind;
  if (!run.backup.empty()) {
    text += "; its backup is " + run.backup + ": korvan restore " + run.backup + ", or run the " +
            again + " again";
  } else {
    text += "; no backup was saved before it: run the " + again + " again";
  }
  return text;
}

}  // namespace korvan
