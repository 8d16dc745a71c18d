// The run history file: what a line holds, lines that are not runs, the last N, and appends
// from several writers at once.
#include "app/history_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

// Builds an entry with every member set: a null voice in after, mixed component results and an
// error, so a round trip covers each member. n changes only the time's last digit (n % 10, so 12
// gives ...02:10:02Z) and the "#n" suffix on source, which keeps entries from different writers
// distinct.
HistoryEntry UpdateEntry(int n) {
  HistoryEntry entry;
  entry.time = "2026-12-11T02:10:0" + std::to_string(n % 10) + "Z";
  entry.frontEnd = "korvan";
  entry.kind = std::string(kHistoryUpdate);
  entry.model = "FERN_ULTRA_Russia";
  entry.typeCode = 26;
  entry.drive = 2;
  entry.before = {"v02.15", "v00.31", "v1.2 240517"};
  entry.after = {"v03.01", std::nullopt, "v1.2 240517"};
  entry.source = "/tmp/u/FernUltra_F0301_V0031_D240517.bin #" + std::to_string(n);
  entry.backup = "/tmp/w/backups/FERN_ULTRA_20261211-021005";
  entry.components = {{"firmware", "written"}, {"voice", "failed"}, {"database", "same"}};
  entry.error = "voice: the device stopped answering or was unplugged";
  return entry;
}

TEST(HistoryLogTest, ALineHoldsTheWholeRunAndReadsBackAsIt) {
  const HistoryEntry entry = UpdateEntry(1);
  const std::string line = HistoryLine(entry);
  // The file holds one entry per line, so a line must never contain a newline.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // A version that is absent is written as JSON null, not as an empty string.
  EXPECT_NE(line.find("\"after\":{\"firmware\":\"v03.01\",\"voice\":null"), std::string::npos)
      << line;
  EXPECT_EQ(ParseHistoryLine(line), entry);

  HistoryEntry ok = entry;
  // An empty error is written as null and reads back as an empty string.
  ok.error.clear();
  EXPECT_NE(HistoryLine(ok).find("\"error\":null"), std::string::npos);
  EXPECT_EQ(ParseHistoryLine(HistoryLine(ok)), ok);
  // HistoryTime formats a whole-second time point as UTC text ending in Z.
  EXPECT_EQ(HistoryTime(std::chrono::system_clock::time_point(std::chrono::seconds(1796955005))),
            "2026-12-11T02:10:05Z");
}

TEST(HistoryLogTest, ReadingSkipsWhatIsNotARunAndKeepsTheLastN) {
  testing::ScopedTempDir dir("history");
  {
    // Opened in binary so that no newline translation takes place; the last line has no newline
    // and is cut off.
    std::ofstream file(dir / "history.jsonl", std::ios::binary);
    file << HistoryLine(UpdateEntry(1)) << "\n"
         << "not json\n"
         << "[1, 2]\n"
         << "{\"kind\": \"update\"}\n"               // no time
         << "{\"time\": 5, \"kind\": \"update\"}\n"  // a time that is not a text
         << "\n"
         << HistoryLine(UpdateEntry(2)) << "\n"
         << R"({"time": "t", "kind": "detect", "typeCode": "26", "before": 3, "drive": 99999})"
         << "\n"
         << HistoryLine(UpdateEntry(3)).substr(0, 40);  // cut short by a crash
  }
  HistoryRead all = ReadHistory(dir.path(), 0);
  // Five lines are unreadable: the non-JSON text, the array, the entry without a time, the numeric
  // time and the cut-off line. The blank line is not counted, and the detect line is accepted.
  EXPECT_EQ(all.unreadable, 5u);
  ASSERT_EQ(all.entries.size(), 3u);
  EXPECT_EQ(all.entries[0], UpdateEntry(1));
  EXPECT_EQ(all.entries[1], UpdateEntry(2));
  // Members of the wrong kind are left out, not taken as something else.
  EXPECT_EQ(all.entries[2].kind, "detect");
  // A text typeCode, an out-of-range drive and a numeric before each fall back to their defaults:
  // 0, -1 and empty.
  EXPECT_EQ(all.entries[2].typeCode, 0);
  EXPECT_EQ(all.entries[2].drive, -1);
  EXPECT_EQ(all.entries[2].before, HistoryVersions{});

  // A limit of 2 keeps the last two readable entries in file order: UpdateEntry(2), then the
  // detect line.
  HistoryRead last = ReadHistory(dir.path(), 2);
  ASSERT_EQ(last.entries.size(), 2u);
  EXPECT_EQ(last.entries[0], UpdateEntry(2));

  // A folder that does not exist is reported through fileMissing rather than as an unreadable
  // count.
  EXPECT_TRUE(ReadHistory(dir / "none", 0).fileMissing);
}

TEST(HistoryLogTest, ANumberIsTakenOnlyWhenTheLineHoldsThatIntegerInRange) {
  struct Case {
    const char* typeCode;
    int expected;
  };
  // Only the integers from -1 to 255 are kept. A value out of that range, one past any integer or
  // one written as a decimal or exponent gives 0.
  const Case cases[] = {
      {"26", 26},
      {"255", 255},
      {"-1", -1},
      {"256", 0},
      {"-2", 0},
      {"18446744073709551615", 0},  // would read as -1 through a signed number
      {"18446744073709551642", 0},  // past any integer: a floating-point number
      {"-9223372036854775808", 0},
      {"26.0", 0},
      {"2.6e1", 0},
  };
  for (const Case& c : cases) {
    const std::string line =
        std::string(R"({"time": "t", "kind": "detect", "typeCode": )") + c.typeCode + "}";
    const auto entry = ParseHistoryLine(line);
    ASSERT_TRUE(entry) << line;
    EXPECT_EQ(entry->typeCode, c.expected) << line;
  }
  // The JSON reader stops at a NUL byte; a line holding one is not an entry.
  using std::string_literals::operator""s;
  EXPECT_FALSE(ParseHistoryLine(R"({"time": "t", "kind": "detect"})"s + '\0' + "junk"));
}

TEST(HistoryLogTest, WritersAtOnceKeepTheirLinesWhole) {
  testing::ScopedTempDir dir("history");
  // Four writers make 200 appends each, 800 lines in all. A torn or interleaved line would show up
  // as unreadable or as a lower count.
  constexpr int kPerWriter = 200;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&dir, w] {
      for (int i = 0; i < kPerWriter; ++i) {
        // ASSERT inside the lambda returns only from the lambda, which ends just that writer's
        // loop.
        ASSERT_TRUE(AppendHistory(dir.path(), UpdateEntry(w * kPerWriter + i)));
      }
    });
  }
  for (auto& writer : writers) {
    writer.join();
  }
  const HistoryRead read = ReadHistory(dir.path(), 0);
  EXPECT_EQ(read.unreadable, 0u);
  EXPECT_EQ(read.entries.size(), 4u * kPerWriter);

  // AppendHistory returns false when the target folder does not exist.
  EXPECT_FALSE(AppendHistory(dir / "missing" / "folder", UpdateEntry(0)));
}

}  // namespace
}  // namespace korvan
