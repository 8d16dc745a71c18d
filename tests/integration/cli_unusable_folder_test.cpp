// A working folder that cannot be written (a read-only file system) or that is full (a small
// tmpfs filled up): every command fails with exit status 1, naming the folder's file and the
// system's reason, and nothing is written to the device. Mounting needs root: skipped without.
#include <gtest/gtest.h>
#include <sys/mount.h>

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
#include "tests/support/served_tree.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// A tmpfs of `kilobytes` at `where` for the life of the object.
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& where, int kilobytes) : where_(where) {
    fs::create_directories(where);
    const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) {
      ::umount2(where_.c_str(), MNT_DETACH);
    }
  }
  bool mounted() const { return mounted_; }
  bool MakeReadOnly() {
    return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  }
  // Fills it up, leaving the inodes free: new files can still be made, not written.
  void Fill() {
    std::ofstream filler(where_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
  }

 private:
  fs::path where_;
  bool mounted_ = false;
};

TEST(CliUnusableFolderTest, EveryCommandFailsWithTheFoldersReason) {
  testing::ScopedTempDir home{"korvan_unusable_folder"};
  testing::ServedTree tree({26});
  const fs::path device = home / "device";
  emu::PresetOptions preset;
  preset.rawType = 26;
  ASSERT_TRUE(emu::WriteDeviceFolder(device, emu::MakePresetImages(preset)).ok());
  const auto update =
      emu::WriteUpdateFile(home.path(), emu::MakeUpdateFile(emu::NewerUpdateFile(preset)));
  ASSERT_TRUE(update.has_value());
  const auto controller = testing::ReadAll(device / "controller.bin");
  const auto flash = testing::ReadAll(device / "flash.bin");
  // A folder where the restore looks for its backup: what is inside is judged after the
  // detection, which the unusable working folder stops first.
  fs::create_directories(home / "backup");

  const std::vector<std::vector<std::string>> commands = {
      {"detect", "--once"},
      {"check", update->string()},
      {"diff", update->string()},
      {"update", update->string()},
      {"restore", (home / "backup").string()},
      {"fetch", "--type", "26"},
      {"download"},
      {"settings", "show"},
  };
  struct Kind {
    const char* name;
    const char* reason;
    bool readOnly;
  };
  for (const Kind kind : {Kind{"read-only", "Read-only file system", true},
                          Kind{"full", "No space left on device", false}}) {
    for (const auto& command : commands) {
      SCOPED_TRACE(std::string(kind.name) + ": " + command.front());
      const fs::path work = home / "work";
      SmallFileSystem folder(work, 64);
      if (!folder.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs needs root";
      }
      if (kind.readOnly) {
        ASSERT_TRUE(folder.MakeReadOnly());
      } else {
        folder.Fill();
      }
      std::vector<std::string> args{"--device-dir", device.string(), "--workdir",
                                    work.string(),  "--server",      tree.Url()};
      args.insert(args.end(), command.begin(), command.end());
      const testing::CliRun run = testing::RunCli(args);
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      // Said on the standard error, or among the errors of the command's report.
      const std::string said = run.out + run.err;
      EXPECT_NE(said.find(work.string()), std::string::npos) << said;
      EXPECT_NE(said.find(kind.reason), std::string::npos) << said;
      EXPECT_TRUE(testing::ReadAll(device / "controller.bin") == controller);
      EXPECT_TRUE(testing::ReadAll(device / "flash.bin") == flash);
    }
  }
}

}  // namespace
}  // namespace korvan
