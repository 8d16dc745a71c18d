// A link planted at any of the working folder's files or folders, pointing at a user's file or
// at a folder holding one: the command that would use it refuses at once, naming the link, and
// nothing outside the working folder (nor the device) changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/update_file_builder.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string, so a
// deleted or replaced target fails the comparisons below instead of throwing.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CliWorkingLinksTest, EveryCommandRefusesALinkAtAWorkingNameAndTouchesNothingOutside) {
  // The temporary home holds the user's two files that the links point at, and each round rebuilds
  // the work and device folders beside them.
  testing::ScopedTempDir home{"korvan_working_links"};
  const fs::path outside = home / "outside";
  const fs::path bashrc = home / ".bashrc";
  fs::create_directories(outside);
  std::ofstream(outside / "notes.txt") << "a user's own notes";
  std::ofstream(bashrc) << "the user's shell settings";

  // `at` is the name, relative to the working folder, where the link is planted; `type` becomes
  // the preset's raw type, so the device and update file match the model the command expects.
  struct Case {
    const char* at;
    std::vector<std::string> command;  // after the global options
    uint8_t type;
  };
  const Case cases[] = {
      {"TempFwData.bin", {"detect", "--once"}, 26},
      {"TempImageData.bin", {"detect", "--once"}, 26},
      {"history.jsonl", {"detect", "--once"}, 26},
      {"VerifyFwData.bin", {"update", "UPDATE"}, 26},
      {"backups", {"update", "UPDATE"}, 26},
      {"version.txt.part", {"fetch", "--type", "26"}, 26},
      {"update", {"download"}, 26},
      {"FernUltra_01012026.zip.part", {"download"}, 26},
      {"backups", {"restore", "BACKUP"}, 26},
      {"Parameters.ini", {"settings", "show"}, 4},
      {"Schema.csv", {"settings", "show"}, 26},
  };
  for (const Case& c : cases) {
    // Each name is tried twice: once as a link to the lone file `.bashrc`, and once as a folder
    // link to `outside`, which holds a file.
    for (const bool toFolder : {false, true}) {
      SCOPED_TRACE(std::string(c.at) + (toFolder ? " -> a folder" : " -> a file"));
      const fs::path work = home / "work";
      const fs::path device = home / "device";
      // Both folders are removed and made again every round, so a link or a write left by one
      // round cannot affect the next.
      fs::remove_all(work);
      fs::remove_all(device);
      fs::create_directories(work);
      emu::PresetOptions preset;
      preset.rawType = c.type;
      ASSERT_TRUE(emu::WriteDeviceFolder(device, emu::MakePresetImages(preset)).ok());
      // The update file is written straight into home, outside the working folder, and is handed
      // to commands that take the placeholder word UPDATE.
      const auto update =
          emu::WriteUpdateFile(home.path(), emu::MakeUpdateFile(emu::NewerUpdateFile(preset)));
      ASSERT_TRUE(update.has_value());
      std::error_code made;
      if (toFolder) {
        fs::create_directory_symlink(outside, work / c.at, made);
      } else {
        fs::create_symlink(bashrc, work / c.at, made);
      }
      // Either a reported error or an item that is not a link counts as a platform without links;
      // GTEST_SKIP leaves the whole test, not just this round.
      if (made || !fs::is_symlink(fs::symlink_status(work / c.at))) {
        GTEST_SKIP() << "this system does not make symbolic links";
      }
      // Both device images are read before the run so that they can be compared byte for byte
      // afterwards.
      const auto controller = testing::ReadAll(device / "controller.bin");
      const auto flash = testing::ReadAll(device / "flash.bin");

      std::vector<std::string> args{"--device-dir", device.string(), "--workdir",
                                    work.string(),  "--server",      "http://127.0.0.1:9/"};
      for (const std::string& word : c.command) {
        // UPDATE and BACKUP are replaced by real paths; the BACKUP path lies under work/backups,
        // which is itself the planted link in the restore case.
        args.push_back(word == "UPDATE" ? update->string()
                       : word == "BACKUP"
                           ? (work / "backups" / "FernUltra_20260101-120000").string()
                           : word);
      }
      const testing::CliRun run = testing::RunCli(args);
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      // The message must name the exact planted path, not just any link.
      EXPECT_NE(run.err.find((work / c.at).string() + " is a link, which is never followed"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(Slurp(bashrc), "the user's shell settings");
      EXPECT_EQ(Slurp(outside / "notes.txt"), "a user's own notes");
      // `outside` must still hold only notes.txt, so nothing was created through the folder link.
      EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
      EXPECT_TRUE(testing::ReadAll(device / "controller.bin") == controller);
      EXPECT_TRUE(testing::ReadAll(device / "flash.bin") == flash);
      // No partial firmware file may be left in the working folder either.
      EXPECT_FALSE(fs::exists(work / "TempFwData.bin.part"));
    }
  }
}

}  // namespace
}  // namespace korvan
