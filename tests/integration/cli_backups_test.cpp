// `korvan backups` and `korvan backups remove` on a working folder with real backups, a
// hand-made old one whose manifest holds terminal escapes, one without a manifest, and a link
// named like a backup: what is listed, and that nothing but a backup folder is ever removed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

#include "app/backup_store.h"
#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/update_file_builder.h"
#include "tests/support/cli_run.h"
#include "tests/support/folder_link.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

TEST(CliBackupsTest, ListsEachBackupAndRemovesNothingButABackup) {
  testing::ScopedTempDir home{"korvan_backups_cli"};
  const fs::path work = home / "work";
  const fs::path device = home / "device";
  emu::PresetOptions preset;
  preset.rawType = 4;
  ASSERT_TRUE(emu::WriteDeviceFolder(device, emu::MakePresetImages(preset)).ok());
  const fs::path file =
      emu::WriteUpdateFile(home.path(), emu::MakeUpdateFile(emu::NewerUpdateFile(preset))).value();
  const auto korvan = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--device-dir", device.string(), "--workdir", work.string()});
    return testing::RunCli(args);
  };
  const testing::CliRun update = korvan({"update", file.string(), "--json"});
  ASSERT_EQ(update.status, 0) << update.out;
  const fs::path saved = nlohmann::json::parse(update.out)["backup"].get<std::string>();

  const fs::path backups = work / std::string(kBackupsFolderName);
  fs::create_directories(backups / "DAHLIA_20000101-000000");
  std::ofstream(backups / "DAHLIA_20000101-000000" / "manifest.json")
      << R"({"firmware": "\u001b[31mred\u001b[0m", "drive": 5})";
  fs::create_directories(backups / "DAHLIA_20000102-000000");
  const fs::path outside = home / "DAHLIA_20300101-000000";
  fs::create_directories(outside);
  std::ofstream(outside / "notes.txt") << "a user's notes";
  const bool linked = testing::MakeFolderLink(outside, backups / "DAHLIA_20300101-000000");

  const testing::CliRun table = korvan({"backups"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.find('\x1b'), std::string::npos) << "an escape reached the terminal";
  EXPECT_NE(table.out.find(R"(\x1b[31mred\x1b[0m)"), std::string::npos) << table.out;
  EXPECT_EQ(table.out.find("20300101"), std::string::npos) << "a link was listed";
  EXPECT_NE(table.out.find("DAHLIA_20000102-000000: "), std::string::npos)
      << "the missing manifest is not said: " << table.out;

  const testing::CliRun json = korvan({"backups", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto listed = nlohmann::json::parse(json.out);
  ASSERT_EQ(listed.size(), 3u) << json.out;
  EXPECT_EQ(listed[0]["folder"], "DAHLIA_20000101-000000");
  EXPECT_EQ(listed[0]["oldest"], true);
  EXPECT_EQ(listed[0]["drive"], 5);
  EXPECT_EQ(listed[1]["oldest"], false);
  EXPECT_NE(listed[1]["problem"], "");
  EXPECT_EQ(listed[2]["folder"], saved.filename().string());
  EXPECT_EQ(listed[2]["model"], "DAHLIA");
  EXPECT_EQ(listed[2]["firmware"], "v02.15");
  EXPECT_EQ(listed[2]["drive"], 2);
  EXPECT_EQ(listed[2]["problem"], "");
  EXPECT_GT(listed[2]["bytes"].get<uint64_t>(), 1u << 20);

  const struct {
    std::string folder;
    int status;
  } removals[] = {
      {"DAHLIA_20300101-000000", 1},  // the link: not a backup folder
      {outside.string(), 1},          // named like one, outside the backups folder
      {"/etc", 1},                    // not named like one
      {"DAHLIA_20990101-000000", 1},  // no such backup
      {"DAHLIA_20000102-000000", 0},  // by its name
      {saved.string(), 0},            // by its path
      {"DAHLIA_20000101-000000", 0},  // the oldest too, when the user says so
  };
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.folder);
    const testing::CliRun run = korvan({"backups", "remove", removal.folder});
    EXPECT_EQ(run.status, removal.status) << run.out << run.err;
  }
  EXPECT_TRUE(fs::exists(outside / "notes.txt"));
  EXPECT_EQ(fs::is_symlink(backups / "DAHLIA_20300101-000000"), linked);
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_EQ(korvan({"backups", "--json"}).out, "[]\n");
}

}  // namespace
}  // namespace korvan
