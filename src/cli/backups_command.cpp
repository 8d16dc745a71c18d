#include "cli/backups_command.h"

#include <algorithm>
#include <array>
#include <vector>

#include "app/backup_list.h"
#include "cli/console_session.h"
#include "cli/json_text.h"
#include "cli/terminal_text.h"
#include "frontend/translation.h"
#include "sources/program_folder.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

std::string SizeText(uint64_t bytes) {
  const uint64_t tenths = (bytes * 10 + (1 << 19)) >> 20;  // MiB, rounded to a tenth
  // TRANSLATORS: a size in mebibytes: {1} the whole ones, {2} the tenth ("17.0 MiB").
  return Tr("{1}.{2} MiB", {std::to_string(tenths / 10), std::to_string(tenths % 10)});
}

// Code points, for lining up columns of UTF-8 texts.
size_t Width(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void PrintTable(const std::vector<BackupListing>& listings, std::ostream& out) {
  using Row = std::array<std::string, 9>;
  // TRANSLATORS: the headings of the table of backups.
  std::vector<Row> rows{{Tr("FOLDER"), Tr("MODEL"), Tr("TIME"), Tr("FIRMWARE"), Tr("VOICE"),
                         Tr("DATABASE"), Tr("DRIVE"), Tr("SIZE"),
                         // TRANSLATORS: a heading: whether pruning keeps the backup whatever
                         // its age.
                         Tr("KEPT")}};
  // A manifest is text from a file anyone with the folder could have edited, and the folders
  // are named by whoever made them: escaped before the columns are measured.
  for (const BackupListing& b : listings) {
    rows.push_back({TerminalSafe(b.folder), TerminalSafe(b.model), TerminalSafe(b.time),
                    TerminalSafe(b.firmware), TerminalSafe(b.voice), TerminalSafe(b.database),
                    b.drive ? std::to_string(*b.drive) : "", SizeText(b.bytes),
                    // TRANSLATORS: in the KEPT column: kept as the model's oldest backup.
                    b.oldest ? Tr("oldest") : ""});
  }
  std::array<size_t, 9> widths{};
  for (const Row& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], Width(row[i]));
    }
  }
  for (const Row& row : rows) {
    std::string line;
    for (size_t i = 0; i + 1 < row.size(); ++i) {
      line += row[i] + std::string(widths[i] - Width(row[i]) + 2, ' ');
    }
    line += row.back();
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
  for (const BackupListing& b : listings) {
    if (!b.problem.empty()) {
      out << TerminalSafe(b.folder) << ": " << TerminalSafe(b.problem) << '\n';
    }
  }
}

nlohmann::ordered_json ListingJson(const BackupListing& b) {
  return {{"folder", b.folder},
          {"path", b.path.string()},
          {"model", b.model},
          {"time", b.time},
          {"firmware", b.firmware},
          {"voice", b.voice},
          {"database", b.database},
          {"drive", b.drive ? nlohmann::ordered_json(*b.drive) : nlohmann::ordered_json()},
          {"bytes", b.bytes},
          {"oldest", b.oldest},
          {"problem", b.problem}};
}

int Remove(const frontend::GlobalOptions& options, const std::string& folder, std::ostream& out,
           std::ostream& err) {
  // Never while another run may be restoring from it or pruning.
  const HeldFolder held = HoldWorkingFolder(options, err);
  if (held.status != 0) {
    return held.status;
  }
  if (auto failure = RemoveBackup(held.folder, std::filesystem::u8path(folder))) {
    err << "korvan: " << TerminalSafe(failure->message) << "\n";
    return 1;
  }
  // TRANSLATORS: {1} is the backup folder just deleted.
  out << Tr("Removed {1}", {TerminalSafe(folder)}) << "\n";
  return 0;
}

}  // namespace

int RunBackups(const frontend::GlobalOptions& options, const BackupsOptions& backups,
               std::ostream& out, std::ostream& err) {
  if (backups.remove) {
    return Remove(options, *backups.remove, out, err);
  }
  std::string error;
  const auto folder = PrepareProgramFolder(options.workdir, error);
  if (!folder) {
    err << "korvan: " << TerminalSafe(error) << "\n";
    return kUnusableFolderExit;
  }
  auto listings = ListBackups(*folder);
  if (!listings) {
    err << "korvan: "
        << Tr("cannot list the backups: {1}", {TerminalSafe(listings.failure.message)}) << "\n";
    return 1;
  }
  if (options.json) {
    nlohmann::ordered_json all = nlohmann::ordered_json::array();
    for (const BackupListing& listing : *listings) {
      all.push_back(ListingJson(listing));
    }
    out << JsonLine(all) << '\n';
    return 0;
  }
  if (listings->empty()) {
    // TRANSLATORS: {1} is the working folder's backups folder.
    out << Tr("No backups in {1} yet.", {TerminalSafe((*folder / "backups").string())}) << '\n';
    return 0;
  }
  PrintTable(*listings, out);
  return 0;
}

}  // namespace korvan::cli
