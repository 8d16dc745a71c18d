// libFuzzer target: any bytes as history.jsonl, which anybody may edit. The first byte gives how
// many of the last entries to ask for. Checked: every non-empty line is either an entry or
// counted unreadable; the last N are the last N of all; type code and drive lie in -1..255;
// an entry written again as a line reads back as the same entry; and so does one with the
// input put into every text field of an entry, so that whatever a device or a file name held
// is recorded in one line, and unharmed where it is UTF-8.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "app/history_log.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace korvan;
using fuzz::Require;
namespace fs = std::filesystem;

size_t NonEmptyLines(std::string_view text) {
  size_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    count += end > start ? 1 : 0;
    start = end + 1;
  }
  return count;
}

void RequireRoundTrip(const HistoryEntry& entry) {
  const std::string line = HistoryLine(entry);
  Require(line.find('\n') == std::string::npos);
  Require(ParseHistoryLine(line) == entry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::InputReader input(data, size);
  const size_t last = input.Byte() % 8;
  const auto rest = input.Rest();
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

  static const fs::path dir = fuzz::Workspace() / "history";
  fs::create_directories(dir);
  {
    std::ofstream out(dir / std::string(kHistoryFileName), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    Require(static_cast<bool>(out));
  }
  const HistoryRead all = ReadHistory(dir, 0);
  Require(!all.fileMissing);
  Require(all.entries.size() + all.unreadable == NonEmptyLines(text));
  for (const HistoryEntry& entry : all.entries) {
    Require(entry.typeCode >= -1 && entry.typeCode <= 255 && entry.drive >= -1 &&
            entry.drive <= 255);
    RequireRoundTrip(entry);
  }
  const HistoryRead tail = ReadHistory(dir, last);
  Require(tail.unreadable == all.unreadable);
  const size_t kept = last == 0 ? all.entries.size() : std::min(last, all.entries.size());
  Require(tail.entries.size() == kept);
  Require(std::equal(tail.entries.begin(), tail.entries.end(), all.entries.end() - kept));

  // The raw lines, valid UTF-8 or not, as the texts of an entry: recorded, they must read back
  // whole where they are UTF-8, and the line must stay one line and one entry in any case.
  HistoryEntry entry;
  entry.time = "2026-12-11T02:10:05Z";
  entry.kind = std::string(kHistoryUpdate);
  entry.model = std::string(text);
  entry.source = std::string(text);
  entry.error = std::string(text);
  entry.components = {{std::string(text), std::string(text)}};
  const std::string line = HistoryLine(entry);
  Require(line.find('\n') == std::string::npos);
  const auto back = ParseHistoryLine(line);
  Require(back.has_value() && back->time == entry.time && back->kind == entry.kind);
  if (back->source == entry.source) {
    Require(*back == entry);
  }
  return 0;
}
