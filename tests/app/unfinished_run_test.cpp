// Which run is pointed out as having left a device half-written: only the last writing run of
// the detected model counts, and a later run that ended well clears it.
#include "app/unfinished_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/run_progress.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

// Builds one history entry with the same fixed time for every entry, so each expected text can
// quote it; error and backup default to empty, and the failed-restore case passes no backup.
HistoryEntry Recorded(std::string_view kind, int type, std::vector<HistoryComponent> components,
                      std::string error = {}, std::string backup = {}) {
  HistoryEntry entry;
  entry.time = "2026-12-12T10:00:00Z";
  entry.kind = std::string(kind);
  entry.typeCode = type;
  entry.components = std::move(components);
  entry.error = std::move(error);
  entry.backup = std::move(backup);
  return entry;
}

// Each case appends its entries in order to a fresh history and asks for the unfinished run of
// model 26; whether a text comes back, and which, shows the entry LastUnfinishedRun chose.
TEST(UnfinishedRunTest, OnlyTheLastWritingRunOfTheModelCounts) {
  const HistoryEntry interrupted =
      Recorded(kHistoryUpdate, 26, {{"firmware", "written"}, {"voice", "partly written"}},
               "interrupted; voice partly written: units 1-5 of 40 taken", "/w/backups/B");
  const HistoryEntry ended = Recorded(kHistoryUpdate, 26, {{"firmware", "written"}});
  const HistoryEntry detected = Recorded(kHistoryDetect, 26, {});
  const struct {
    const char* what;
    std::vector<HistoryEntry> history;
    // nullopt means no unfinished run may be reported for model 26.
    std::optional<std::string> text;
  } cases[] = {
      {"nothing recorded", {}, std::nullopt},
      {"only detections", {detected, detected}, std::nullopt},
      {"an interrupted update, then detections",
       {interrupted, detected},
       "the last update of this detector, at 2026-12-12T10:00:00Z, stopped while writing the "
       "voice; its backup is /w/backups/B: korvan restore /w/backups/B, or run the update again"},
      {"a later update that ended well", {interrupted, ended}, std::nullopt},
      {"another model's",
       {Recorded(kHistoryUpdate, 25, {{"voice", "partly written"}}, "interrupted")},
       std::nullopt},
      {"a restore that failed, no backup",
       {Recorded(kHistoryRestore, 26, {{"firmware", "written"}, {"data flash", "failed"}},
                 "a region does not read back")},
       "the last restore of this detector, at 2026-12-12T10:00:00Z, did not finish writing the "
       "data flash; no backup was saved before it: run the restore again"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own folder, so history appended by an earlier case cannot leak into a
    // later one.
    testing::ScopedTempDir folder("korvan_unfinished");
    for (const HistoryEntry& entry : c.history) {
      AppendHistory(folder.path(), entry);
    }
    // The type-25 case holds an interrupted update, yet asking about 26 must find nothing.
    const auto unfinished = LastUnfinishedRun(folder.path(), 26);
    // The ASSERT ends the case when presence differs, so *c.text below is only read when it holds
    // a value.
    ASSERT_EQ(unfinished.has_value(), c.text.has_value());
    if (unfinished) {
      EXPECT_EQ(UnfinishedRunText(*unfinished), *c.text);
    }
  }
}

}  // namespace
}  // namespace korvan
