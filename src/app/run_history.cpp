/*
 * Builds history entries from what the window knows: the detected device's versions, an update
 * file's versions, and a line for a writing run whose worker never came back. DeviceHistoryEntry
 * seeds both "before" and "after" with the detected versions, so a run replaces "after" only where
 * it changed something. RecordRunLeftBehind turns the run's recorded progress into an interrupted
 * entry and appends it in the records folder.
 */
#include "app/run_history.h"

#include <algorithm>

#include "app/main_window_steps.h"
#include "app/run_progress.h"
#include "sources/update_file_rules.h"

namespace korvan {
namespace {

std::optional<std::string> Known(const VersionDigits& digits) {
  // A firmware or voice version equal to kUnreadDigits stays unset instead of being printed as
  // digits.
  if (digits == kUnreadDigits) {
    return std::nullopt;
  }
  return DetectedVersionText(digits);
}

}  // namespace

HistoryVersions DeviceVersions(const DeviceInfo& info) {
  HistoryVersions versions;
  versions.firmware = Known(info.fwVersion);
  versions.voice = Known(info.voiceVersion);
  // The database version counts as unread only when every byte is 0xFF; it then stays unset.
  const bool dbUnread = std::all_of(info.dbVersion.begin(), info.dbVersion.end(),
                                    [](uint8_t byte) { return byte == 0xFF; });
  if (!dbUnread) {
    versions.database = DetectedDbVersionText(info.dbVersion);
  }
  return versions;
}

HistoryVersions UpdateFileVersions(const UpdateFileInfo& info, int8_t type,
                                   const std::filesystem::path& file) {
  const auto text = [](const std::array<uint16_t, 4>& d) {
    return FormatVersionText(d[0], d[1], d[2], d[3]);
  };
  return {text(info.fileFwVersion), text(info.fileVoiceVersion),
          FormatDateText(file.filename().string(), type)};
}

HistoryEntry DeviceHistoryEntry(std::string_view kind, std::string_view frontEnd,
                                const DeviceInfo& info, int drive) {
  HistoryEntry entry;
  entry.kind = kind;
  entry.frontEnd = frontEnd;
  entry.model = ModelText(info);
  entry.typeCode = info.typeCode;
  entry.drive = drive;
  entry.before = DeviceVersions(info);
  entry.after = entry.before;
  return entry;
}

void RecordRunLeftBehind(const AppState& state) {
  // Nothing is appended unless the run reported its start and the update phase is still Running.
  if (!state.runProgress.started || state.updatePhase != UpdatePhase::Running) {
    return;
  }
  HistoryEntry entry = InterruptedRunEntry(state.runProgress,
                                           "the device was not answering when the run was stopped");
  entry.backup = state.lastBackup.string();
  AppendHistory(RecordsFolder(state), std::move(entry));
}

}  // namespace korvan
