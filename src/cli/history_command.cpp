#include "cli/history_command.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/history_log.h"
#include "cli/command_failure.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "cli/text_columns.h"
#include "frontend/translation.h"
#include "sources/program_folder.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

// "v02.15", or "v02.15 > v03.01" when the run changed it; "?" where it is not known.
std::string Change(const std::optional<std::string>& before,
                   const std::optional<std::string>& after) {
  if (!before && !after) {
    return "";
  }
  if (before == after) {
    return *before;
  }
  return before.value_or("?") + " > " + after.value_or("?");
}

std::string Result(const HistoryEntry& entry) {
  if (entry.error.empty()) {
    // TRANSLATORS: in the RESULT column: the run ended well.
    return Tr("ok");
  }
  // TRANSLATORS: in the RESULT column: {1} is why the run failed.
  return Tr("failed: {1}", {entry.error});
}

void PrintTable(const std::vector<HistoryEntry>& entries, std::ostream& out) {
  using Row = std::array<std::string, 9>;
  // TRANSLATORS: the headings of the table of recorded runs. PROGRAM: the window or the command
  // line; KIND: update, restore...; RESULT: how the run ended.
  std::vector<Row> rows{{Tr("TIME"), Tr("PROGRAM"), Tr("KIND"), Tr("MODEL"), Tr("DRIVE"),
                         Tr("FIRMWARE"), Tr("VOICE"), Tr("DATABASE"), Tr("RESULT")}};
  // Every field is read back from history.jsonl, and the versions and errors quote devices,
  // packages and servers: escaped before the columns are measured.
  for (const HistoryEntry& e : entries) {
    rows.push_back({TerminalSafe(e.time), TerminalSafe(e.frontEnd), TerminalSafe(e.kind),
                    TerminalSafe(e.model), e.drive >= 0 ? std::to_string(e.drive) : "-",
                    TerminalSafe(Change(e.before.firmware, e.after.firmware)),
                    TerminalSafe(Change(e.before.voice, e.after.voice)),
                    TerminalSafe(Change(e.before.database, e.after.database)),
                    TerminalSafe(Result(e))});
  }
  std::array<size_t, 9> widths{};
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], Columns(row[i]));
    }
  }
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      line += row[i] + std::string(widths[i] - Columns(row[i]) + 2, ' ');
    }
    out << line << row.back() << '\n';
  }
}

}  // namespace

int RunHistory(const frontend::GlobalOptions& options, const HistoryOptions& history,
               std::ostream& out, std::ostream& err) {
  std::string error;
  const auto folder = PrepareProgramFolder(options.workdir, error);
  if (!folder) {
    err << "korvan: " << TerminalSafe(error) << "\n";
    return kExitFailed;
  }
  const HistoryRead read = ReadHistory(*folder, history.last);
  if (read.unreadable != 0) {
    const std::string file = TerminalSafe((*folder / kHistoryFileName).string());
    const std::string count = std::to_string(read.unreadable);
    std::string skipped;
    if (read.unreadable == 1) {
      // TRANSLATORS: {1} is the history file, {2} the number 1.
      skipped = Tr("{1}: {2} line is not a run and was skipped", {file, count});
    } else {
      // TRANSLATORS: {1} is the history file, {2} a number of lines (never 1): phrase it so
      // that the number stands alone and reads right for any number, e.g. "lines skipped: {2}".
      skipped = Tr("{1}: {2} lines are not a run and were skipped", {file, count});
    }
    err << "korvan: " << skipped << '\n';
  }
  if (options.json) {
    nlohmann::ordered_json runs = nlohmann::ordered_json::array();
    for (const HistoryEntry& entry : read.entries) {
      runs.push_back(nlohmann::ordered_json::parse(HistoryLine(entry)));
    }
    out << JsonLine(runs) << '\n';
    return 0;
  }
  if (read.entries.empty()) {
    // TRANSLATORS: {1} is the history file.
    out << Tr("No runs recorded in {1} yet.", {TerminalSafe((*folder / kHistoryFileName).string())})
        << '\n';
    return 0;
  }
  PrintTable(read.entries, out);
  return 0;
}

}  // namespace korvan::cli
