// `korvan update` saving backups and `korvan restore` writing one back, on device folders: the
// device's files byte for byte, the refusals (another model, a changed image, an unusable
// backup folder), --backups, and the reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>

#include "app/backup_store.h"
#include "app/history_log.h"
#include "app/sha256_file.h"
#include "cli/detect_command.h"
#include "cli/restore_command.h"
#include "device/command_block.h"
#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/simulated_disk_host.h"
#include "emulator/update_file_builder.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testing::ReadAll;

struct Device {
  testing::ScopedTempDir work{"korvan_restore_cli"};
  // Members are initialised in the order they are declared, so `work` must stay above this line
  // for `device` to be built inside its folder.
  fs::path device = work / "device";
  fs::path updateFile;

  // Builds a device folder of the preset `type` and, in the same work folder, an update file newer
  // than that preset. A failed folder write is only an EXPECT, so the test runs on; `.value()`
  // throws if the update file could not be written.
  explicit Device(uint8_t type) {
    emu::PresetOptions preset;
    preset.rawType = type;
    EXPECT_TRUE(emu::WriteDeviceFolder(device, emu::MakePresetImages(preset)).ok());
    updateFile =
        emu::WriteUpdateFile(work.path(), emu::MakeUpdateFile(emu::NewerUpdateFile(preset)))
            .value();
  }

  testing::CliRun Korvan(std::vector<std::string> args) const {
    // The device folder and the working folder go in front of the command's own arguments as
    // global options. Every run of one Device therefore shares the same backups and history under
    // `work`.
    args.insert(args.begin(), {"--device-dir", device.string(), "--workdir", work.path().string()});
    return testing::RunCli(args);
  }

  // These read the memory files straight from the device folder, so a test can compare bytes
  // before and after a command without asking the device.
  Bytes Controller() const { return ReadAll(device / emu::kControllerFileName); }
  Bytes Flash() const { return ReadAll(device / emu::kFlashFileName); }

  // `korvan update --json`; returns the backup it reports.
  fs::path Update() const {
    // `json::parse` throws if the output is not JSON, for instance when a failed run prints only
    // text.
    const testing::CliRun run = Korvan({"update", updateFile.string(), "--json"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const auto report = nlohmann::json::parse(run.out);
    // An empty path comes back when "backup" is null or absent, as with --backups 0. Callers that
    // need a backup assert it is not empty.
    return report["backup"].is_string() ? fs::path(report["backup"].get<std::string>())
                                        : fs::path();
  }
};

TEST(CliRestoreTest, RestoreAfterAnUpdateGivesBackTheMemoriesByteForByte) {
  const Device device(4);
  const Bytes controller = device.Controller();
  const Bytes flash = device.Flash();
  const fs::path backup = device.Update();
  ASSERT_TRUE(fs::is_directory(backup));
  // Without this check, an update that wrote nothing would let the byte-for-byte comparison after
  // the restore pass without proving anything.
  ASSERT_FALSE(device.Controller() == controller);

  const testing::CliRun run = device.Korvan({"restore", backup.string(), "--json"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(device.Controller() == controller);
  EXPECT_TRUE(device.Flash() == flash);

  // `ordered_json` keeps the keys in the order they were printed, so the list below checks the
  // report's key order as well as its keys.
  const auto report = nlohmann::ordered_json::parse(run.out);
  std::vector<std::string> keys;
  for (const auto& item : report.items()) {
    keys.push_back(item.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ok", "backup", "model", "savedBackup", "firmware",
                                      "dataFlash", "status", "message", "parked", "restored"}));
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["status"], "restored");
  EXPECT_EQ(report["backup"], backup.string());
  // A type-4 preset is reported under this model name; the refusal cases below name it with its
  // type code.
  EXPECT_EQ(report["model"], "DAHLIA");
  EXPECT_EQ(report["firmware"], "Обновлено");
  EXPECT_EQ(report["dataFlash"], "Обновлено");
  EXPECT_EQ(report["restored"], true);
  EXPECT_EQ(report["parked"], false);
  // The updated memories were saved before the restore wrote over them.
  ASSERT_TRUE(report["savedBackup"].is_string());
  // The pre-restore save is a new folder, never the backup being restored from.
  EXPECT_NE(report["savedBackup"].get<std::string>(), backup.string());
  EXPECT_TRUE(fs::exists(fs::path(report["savedBackup"].get<std::string>()) / "manifest.json"));

  // The history's last run: the restore, both regions written, from the backup.
  const HistoryRead history = ReadHistory(device.work.path(), 1);
  ASSERT_EQ(history.entries.size(), 1u);
  const HistoryEntry& restored = history.entries[0];
  EXPECT_EQ(restored.kind, kHistoryRestore);
  EXPECT_EQ(restored.source, backup.string());
  EXPECT_EQ(restored.error, "");
  // Both memories differed from the backup after the update, so each one is recorded as written.
  EXPECT_EQ(restored.components,
            (std::vector<HistoryComponent>{{"firmware", "written"}, {"data flash", "written"}}));
}

TEST(CliRestoreTest, RefusedBackupsWriteNothing) {
  const Device dahlia(4);
  const fs::path backup = dahlia.Update();
  ASSERT_FALSE(backup.empty());
  const Device dahliaMax(5);
  // The tampered copy has one byte of its data flash image changed while its manifest is left as
  // it was. Only the hash check can catch it, which is why its case expects "SHA-256" in the
  // output.
  const fs::path tampered = dahlia.work / "tampered";
  fs::copy(backup, tampered);
  {
    std::fstream image(tampered / std::string(kBackupFlashName),
                       std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(0x1234);
    image.put('\x42');
  }
  const fs::path noManifest = dahlia.work / "no-manifest";
  fs::copy(backup, noManifest);
  // The copy keeps both images but has no manifest, so the refusal has to name the missing file.
  fs::remove(noManifest / std::string(kBackupManifestName));

  struct Case {
    const char* name;
    // A reference into the two Device objects above, which live for the whole test. Each case runs
    // against its own device folder and working folder.
    const Device& device;
    fs::path backup;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"another model", dahliaMax, backup, {"DAHLIA (type 4)", "DAHLIA_MAX (type 5)"}},
      {"a changed image", dahlia, tampered, {"SHA-256"}},
      {"no manifest", dahlia, noManifest, {"manifest.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Snapshots are taken per case, so a write by an earlier case cannot hide a write by this one.
    const Bytes controller = c.device.Controller();
    const Bytes flash = c.device.Flash();
    const testing::CliRun run = c.device.Korvan({"restore", c.backup.string()});
    EXPECT_EQ(run.status, 1);
    for (const auto& text : c.said) {
      EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
    }
    EXPECT_NE(run.out.find("Error:"), std::string::npos) << run.out;
    EXPECT_TRUE(c.device.Controller() == controller);
    EXPECT_TRUE(c.device.Flash() == flash);
  }
  // A backup that is not there needs no device to be refused.
  const fs::path nothing = dahlia.work / "nothing";
  const testing::CliRun run = dahlia.Korvan({"restore", nothing.string()});
  EXPECT_EQ(run.status, 1);
  // The missing folder is refused before any report is printed, so stdout stays empty and the
  // reason goes to stderr only.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("the backup '" + nothing.string() + "' does not exist"), std::string::npos)
      << run.err;
}

TEST(CliRestoreTest, BackupsOptionAndAFailedSave) {
  {
    SCOPED_TRACE("--backups 0");
    const Device device(4);
    const testing::CliRun run =
        device.Korvan({"--backups", "0", "update", device.updateFile.string(), "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    // With no backups kept, the JSON report still has the key, with null as its value, and the
    // backups folder is never created.
    EXPECT_NE(run.out.find("\"backup\": null"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(device.work / std::string(kBackupsFolderName)));
  }
  {
    SCOPED_TRACE("a save that fails");
    const Device device(4);
    const Bytes controller = device.Controller();
    // A plain file put where the backups folder belongs makes the save fail. The update must then
    // refuse to write at all, which the unchanged controller below confirms.
    std::ofstream(device.work / std::string(kBackupsFolderName)) << "not a folder";
    const testing::CliRun run = device.Korvan({"update", device.updateFile.string(), "--json"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("could not be backed up, so nothing was written"), std::string::npos)
        << run.out;
    EXPECT_TRUE(device.Controller() == controller);
  }
  // A negative count is a usage error, exit status 2, even with no device options given.
  EXPECT_EQ(testing::RunCli({"--backups", "-1", "probe"}).status, 2);
}

// A copy of `backup` in `to`, changed by `change`, with the manifest's hashes made to match
// the images again: only what the images themselves hold can tell.
fs::path Tampered(const fs::path& backup, const fs::path& to,
                  const std::function<void(const fs::path&, nlohmann::json&)>& change) {
  fs::copy(backup, to);
  nlohmann::json manifest;
  {
    std::ifstream in(to / std::string(kBackupManifestName));
    // `json::parse` without a callback throws on a malformed manifest, so a broken fixture fails
    // loudly.
    manifest = nlohmann::json::parse(in);
  }
  // `change` runs before the hashes are recomputed. Any image it rewrites is covered by fresh
  // hashes, which leaves the restore's content checks as the only thing that can refuse it.
  change(to, manifest);
  // `Sha256File` is dereferenced unchecked; the images were just copied, so hashing them is
  // expected to succeed.
  manifest["images"]["controller"]["sha256"] = *Sha256File(to / std::string(kBackupControllerName));
  manifest["images"]["dataFlash"]["sha256"] = *Sha256File(to / std::string(kBackupFlashName));
  std::ofstream(to / std::string(kBackupManifestName)) << manifest.dump(2);
  return to;
}

// Backups whose hashes match but whose images are not what the manifest says, or not of the
// device's model, are refused before anything is written.
TEST(CliRestoreTest, ImagesThatAreNotWhatTheyClaimAreRefused) {
  // A type-26 device and a type-25 device are each updated once to get a backup of each model.
  const Device fern(26);
  const fs::path backup = fern.Update();
  const Device other(25);
  const fs::path otherBackup = other.Update();
  ASSERT_FALSE(backup.empty());
  ASSERT_FALSE(otherBackup.empty());
  const fs::path controllerName = kBackupControllerName;
  const fs::path flashName = kBackupFlashName;

  const struct {
    const char* name;
    fs::path backup;
    const char* said;
  } cases[] = {
      {"random controller memory",
       Tampered(backup, fern.work / "random",
                [](const fs::path& dir, nlohmann::json&) {
                  // The fixed seed gives the same bytes on every run. The file keeps its original
                  // size, so only its content tells it apart.
                  std::mt19937 random(7);
                  std::string bytes(fs::file_size(dir / std::string(kBackupControllerName)), '\0');
                  for (char& c : bytes) {
                    c = static_cast<char>(random());
                  }
                  std::ofstream(dir / std::string(kBackupControllerName), std::ios::binary)
                      << bytes;
                }),
       "holds no firmware version"},
      {"another model's data flash",
       Tampered(backup, fern.work / "flash25",
                [&](const fs::path& dir, nlohmann::json&) {
                  // Removed first: GCC 12's overwrite_existing fails on Windows.
                  fs::remove(dir / flashName);
                  // The type-25 data flash is put into the type-26 backup, while the type-26
                  // controller image stays.
                  fs::copy_file(otherBackup / flashName, dir / flashName);
                }),
       "data flash is of"},
      {"another model's backup relabelled",
       Tampered(otherBackup, fern.work / "relabelled",
                [](const fs::path&, nlohmann::json& manifest) {
                  // Only the manifest claims type 26; the images stay type 25, so the data flash
                  // check still refuses it.
                  manifest["typeCode"] = 26;
                  manifest["model"] = "FERN_ULTRA";
                }),
       "data flash is of"},
      {"versions edited",
       Tampered(backup, fern.work / "edited",
                [](const fs::path&, nlohmann::json& manifest) { manifest["firmware"] = "v09.99"; }),
       "its manifest says v09.99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes controller = fern.Controller();
    const Bytes flash = fern.Flash();
    const testing::CliRun run = fern.Korvan({"restore", c.backup.string(), "--json"});
    EXPECT_EQ(run.status, 1) << run.out;
    // Even a refused restore prints one JSON document on stdout.
    const auto report = nlohmann::json::parse(run.out);
    EXPECT_EQ(report["ok"], false);
    EXPECT_EQ(report["error"]["code"], "backup-refused");
    EXPECT_EQ(report["status"], "refused");
    const std::string error = report["error"]["reason"];
    EXPECT_NE(error.find(c.said), std::string::npos) << error;
    // The same reason is also written to stderr for people.
    EXPECT_NE(run.err.find(error), std::string::npos) << run.err;
    EXPECT_NE(error.find("nothing was written"), std::string::npos) << error;
    // A refusal comes before the pre-restore save, so no backup is taken for a restore that writes
    // nothing.
    EXPECT_TRUE(report["savedBackup"].is_null());
    EXPECT_TRUE(fern.Controller() == controller);
    EXPECT_TRUE(fern.Flash() == flash);
  }
}

// A memory that holds its image already is not written: the device is asked to write no unit
// of it, says "Same", and the history has the versions the device now holds.
TEST(CliRestoreTest, AMemoryThatHoldsItsImageIsNotWritten) {
  const Device device(26);
  const Bytes controller = device.Controller();
  const Bytes flash = device.Flash();
  const fs::path backup = device.Update();
  // Only the firmware differs from the backup: the voice and database go back first.
  {
    emu::PresetOptions preset;
    preset.rawType = 26;
    emu::UpdateFileOptions firmwareOnly = emu::NewerUpdateFile(preset);
    firmwareOnly.contents.voice = preset.voice;
    firmwareOnly.contents.database = preset.database;
    // Restoring first puts back the preset's memories. The firmware-only file then changes only
    // the controller, because its voice and database equal the preset's. That leaves exactly one
    // memory that differs from the backup.
    const testing::CliRun restored = device.Korvan({"restore", backup.string()});
    ASSERT_EQ(restored.status, 0) << restored.out;
    const fs::path file =
        emu::WriteUpdateFile(device.work / "firmware-only", emu::MakeUpdateFile(firmwareOnly))
            .value();
    const testing::CliRun updated = device.Korvan({"update", file.string()});
    ASSERT_EQ(updated.status, 0) << updated.out;
    ASSERT_TRUE(device.Flash() == flash) << "the firmware-only update changed the data flash";
    ASSERT_FALSE(device.Controller() == controller);
  }

  // The restore runs in-process on the loaded device so its recorded commands can be inspected
  // afterwards.
  auto loaded = emu::LoadDeviceFolder(device.device);
  ASSERT_TRUE(loaded.device) << loaded.error;
  emu::SimulatedDiskHost host;
  host.Attach(kFirstDrive, loaded.device);
  frontend::GlobalOptions options;
  options.workdir = device.work.path();
  options.json = true;
  std::ostringstream out, err;
  // The recording is cleared here so that only the restore's commands are counted below.
  loaded.device->ClearRecording();
  ASSERT_EQ(cli::RunRestoreCommand(host, options, {.backupDir = backup.string()}, out, err), 0)
      << out.str() << err.str();
  const auto report = nlohmann::json::parse(out.str());
  EXPECT_EQ(report["firmware"], "Обновлено");
  EXPECT_EQ(report["dataFlash"], "Same");
  size_t firmwareWrites = 0;
  for (const Cdb& cdb : loaded.device->RecordedCdbs()) {
    // Every unit write must go to a memory other than the data flash. At least one must happen,
    // since the firmware differs.
    if (CdbOpcode(cdb) == kOpWriteUnit) {
      EXPECT_NE(CdbSelector(cdb), static_cast<uint8_t>(MemorySelector::DataFlash))
          << "a data-flash unit was written";
      ++firmwareWrites;
    }
  }
  EXPECT_GT(firmwareWrites, 0u);
  // The device is released before its folder's files are read and compared.
  loaded.device.reset();
  EXPECT_TRUE(device.Controller() == controller);
  EXPECT_TRUE(device.Flash() == flash);

  const HistoryRead history = ReadHistory(device.work.path(), 1);
  ASSERT_EQ(history.entries.size(), 1u);
  EXPECT_EQ(history.entries[0].components,
            (std::vector<HistoryComponent>{{"firmware", "written"}, {"data flash", "same"}}));
  // The history's `after` holds the firmware version the device holds once the restore is done.
  EXPECT_EQ(history.entries[0].after.firmware, std::optional<std::string>("v02.15"));

  // Restored again, both memories hold their images: nothing is written, nothing saved.
  const testing::CliRun again = device.Korvan({"restore", backup.string(), "--json"});
  EXPECT_EQ(again.status, 0) << again.out;
  const auto second = nlohmann::json::parse(again.out);
  EXPECT_EQ(second["firmware"], "Same");
  EXPECT_EQ(second["dataFlash"], "Same");
  // With both memories the same, no pre-restore backup is saved.
  EXPECT_TRUE(second["savedBackup"].is_null());
}

std::set<std::string> BackupNames(const Device& device) {
  std::set<std::string> names;
  // Only folders are counted. The iterator throws if the backups folder does not exist, so callers
  // use this only after a backup was saved.
  for (const auto& entry : fs::directory_iterator(device.work / std::string(kBackupsFolderName))) {
    if (entry.is_directory()) {
      names.insert(entry.path().filename().string());
    }
  }
  return names;
}

// Commands the device answers for `detect --once`: a fault after that many more hits the run's
// writes.
uint64_t DetectionCommands(const Device& device) {
  auto loaded = emu::LoadDeviceFolder(device.device);
  EXPECT_TRUE(loaded.device) << loaded.error;
  emu::SimulatedDiskHost host;
  host.Attach(kFirstDrive, loaded.device);
  frontend::GlobalOptions options;
  // A separate working folder keeps the counting run's records out of the test's own backups and
  // history.
  options.workdir = device.work / "counting";
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunDetect(host, options, {.once = true}, out, err), 0) << err.str();
  return loaded.device->CommandCount();
}

// The way back is never pruned: a restore keeps the backup it restores from whatever --backups
// says, a failed restore keeps both it and the backup saved before it, and the oldest backup of
// a model (the device as it first came) outlives any number of updates.
TEST(CliRestoreTest, TheWayBackIsNeverPruned) {
  {
    SCOPED_TRACE("--backups 1");
    const Device device(4);
    const fs::path backup = device.Update();
    const testing::CliRun run =
        device.Korvan({"--backups", "1", "restore", backup.string(), "--json"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(fs::is_directory(backup)) << "the restore deleted its source";
    // `get<std::string>` throws if "savedBackup" is null, so the restore must have saved the
    // updated memories.
    const auto saved = nlohmann::json::parse(run.out)["savedBackup"].get<std::string>();
    EXPECT_EQ(BackupNames(device), (std::set<std::string>{backup.filename().string(),
                                                          fs::path(saved).filename().string()}));
  }
  {
    SCOPED_TRACE("a failed restore, then one that succeeds");
    const Device device(4);
    const Bytes controller = device.Controller();
    const Bytes flash = device.Flash();
    const fs::path backup = device.Update();
    const auto before = BackupNames(device);
    testing::CliRun failed;
    {
      testing::ScopedEnv fault("KORVAN_SIMULATE_FAULT",
                               "unplug@" + std::to_string(DetectionCommands(device) + 40));
      failed = device.Korvan({"--backups", "1", "restore", backup.string()});
    }
    EXPECT_EQ(failed.status, 1) << failed.out;
    EXPECT_TRUE(fs::is_directory(backup)) << "the failed restore deleted its source";
    // The backup saved just before the failed restore survives even though --backups 1 would allow
    // only one.
    EXPECT_EQ(BackupNames(device).size(), before.size() + 1) << "the pre-restore backup is gone";
    // A second restore from the same backup must still bring back the original bytes after the
    // interrupted one.
    const testing::CliRun again = device.Korvan({"--backups", "1", "restore", backup.string()});
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(device.Controller() == controller);
    EXPECT_TRUE(device.Flash() == flash);
    EXPECT_TRUE(fs::is_directory(backup));
  }
  {
    SCOPED_TRACE("the oldest outlives ten updates with --backups 2");
    const Device device(4);
    emu::PresetOptions other;
    other.rawType = 4;
    emu::UpdateFileOptions older = emu::NewerUpdateFile(other);
    // A second, older file is made from the same preset with its firmware set to this version.
    // Alternating between the two files changes the firmware on every run.
    older.contents.firmware = {0, 3, 0, 0};
    const fs::path otherFile =
        emu::WriteUpdateFile(device.work / "older", emu::MakeUpdateFile(older)).value();
    std::vector<fs::path> saved;
    for (int i = 0; i < 10; ++i) {
      const fs::path file = i % 2 == 0 ? device.updateFile : otherFile;
      const testing::CliRun run =
          device.Korvan({"--backups", "2", "update", file.string(), "--json"});
      ASSERT_EQ(run.status, 0) << run.out;
      // `get<std::string>` throws on a null "backup", so each of the ten updates must have saved a
      // backup.
      saved.push_back(nlohmann::json::parse(run.out)["backup"].get<std::string>());
    }
    // The first, and the newest two.
    EXPECT_EQ(BackupNames(device),
              (std::set<std::string>{saved[0].filename().string(), saved[8].filename().string(),
                                     saved[9].filename().string()}));
  }
}

}  // namespace
}  // namespace korvan
