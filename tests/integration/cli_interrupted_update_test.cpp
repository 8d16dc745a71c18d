// Ctrl+C in the middle of `korvan update` of a type-26 detector, at the first, a middle and the
// last unit of each component: the program says what each component holds (written, partly
// written, untouched), the backup saved before the first write and how to restore it, on
// stdout or as JSON, exits 130, and the history's line says the run was interrupted. The
// detector is held at that unit by a fault that stops it answering there, so the run is cut
// short in the worst place: inside a device command that never returns.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/history_log.h"
#include "cli/detect_command.h"
#include "cli/update_commands.h"
#include "device/command_block.h"
#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/simulated_disk_host.h"
#include "emulator/update_file_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Writes a type-26 preset device folder and returns its path; used for the reference device, for
// each case's fresh device and for both devices of update --all.
fs::path TypeTwentySix(const fs::path& folder) {
  emu::PresetOptions preset;
  preset.rawType = 26;
  EXPECT_TRUE(emu::WriteDeviceFolder(folder, emu::MakePresetImages(preset)).ok());
  return folder;
}

// The commands before each write of a whole update, per component in the order written: the
// writes of one component are one run of consecutive units of one memory.
std::vector<std::vector<uint64_t>> WritesOfOneUpdate(const fs::path& home, const fs::path& file) {
  // A full update is run in process on a reference device that records only command blocks; the
  // position of each write in that record is the number later passed as `stall@`.
  auto loaded = emu::LoadDeviceFolder(TypeTwentySix(home / "reference"));
  EXPECT_TRUE(loaded.device) << loaded.error;
  loaded.device->SetRecordMode(emu::RecordMode::CdbOnly);
  emu::SimulatedDiskHost host;
  host.Attach(kFirstDrive, loaded.device);
  frontend::GlobalOptions options;
  options.workdir = home / "reference-work";
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunUpdate(host, options, {.file = file.string()}, out, err), 0) << out.str();
  std::vector<std::vector<uint64_t>> components;
  std::optional<Cdb> last;
  const std::vector<Cdb> cdbs = loaded.device->RecordedCdbs();
  for (uint64_t i = 0; i < cdbs.size(); ++i) {
    const Cdb& cdb = cdbs[i];
    if (CdbOpcode(cdb) != kOpWriteUnit) {
      continue;
    }
    // A write continues the current component only when it hits the same memory at the unit after
    // the last write's. Example: writes to one memory at units 0, 1, 2, then another at unit 0,
    // give two components of three and one. Commands other than writes between them do not break a
    // run, since `last` holds only the previous write.
    const bool next =
        last && CdbSelector(*last) == CdbSelector(cdb) && CdbUnit(cdb) == CdbUnit(*last) + 1;
    if (!next) {
      components.emplace_back();
    }
    components.back().push_back(i);
    last = cdb;
  }
  return components;
}

// CPU time of a process so far, in clock ticks.
long CpuTicks(pid_t pid) {
  // Reads the process's stat line; the command name in parentheses may hold spaces, so fields are
  // taken after the last ')', and skipping ") " makes the first token field 3.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  // Fields 14 and 15 are the user and system time in clock ticks; their sum is the CPU time so
  // far.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) {
      ticks += std::stol(field);
    }
  }
  return ticks;
}

// Waits until the process uses no more CPU: it waits on the detector that stopped answering.
bool WaitUntilIdle(pid_t pid) {
  // `before` starts at -1, so the first sample never counts as still.
  long before = -1;
  int still = 0;
  // Samples every 100 ms for at most 600 samples (about 60 s). Five equal comparisons in a row,
  // i.e. six equal samples over about half a second with no CPU used, count as idle.
  for (int i = 0; i < 600 && still < 5; ++i) {
    std::this_thread::sleep_for(100ms);
    const long now = CpuTicks(pid);
    still = now == before ? still + 1 : 0;
    before = now;
  }
  // False when the minute passes without the process going idle.
  return still >= 5;
}

// Three components times three places gives nine cases, each with its own device and working
// folder.
TEST(CliInterruptedUpdateTest, CtrlCSaysWhatEachComponentHoldsAndHowToGoBack) {
  testing::ScopedTempDir home{"korvan_interrupted_update"};
  emu::PresetOptions preset;
  preset.rawType = 26;
  const fs::path file =
      emu::WriteUpdateFile(home.path(), emu::MakeUpdateFile(emu::NewerUpdateFile(preset))).value();
  const auto writes = WritesOfOneUpdate(home.path(), file);
  ASSERT_EQ(writes.size(), 3u) << "firmware, voice, database";
  const char* names[] = {"firmware", "voice", "database"};

  int row = 0;
  for (size_t component = 0; component < writes.size(); ++component) {
    const std::vector<uint64_t>& units = writes[component];
    // The first, middle and last write of the component. Example: for 10 writes, indices 0, 5 and
    // 9, shown as units 1, 6 and 10.
    for (const size_t at : {size_t{0}, units.size() / 2, units.size() - 1}) {
      // `row` is read before it is incremented, so cases alternate text, JSON, text…, and the
      // folders are named row1 to row9.
      const bool json = row++ % 2 == 1;
      SCOPED_TRACE(std::string(names[component]) + " unit " + std::to_string(at + 1) + " of " +
                   std::to_string(units.size()) + (json ? ", --json" : ""));
      // A separate folder per case keeps histories and backups apart, so `history.back()` below is
      // this case's update.
      const fs::path base = home / ("row" + std::to_string(row));
      const fs::path device = TypeTwentySix(base / "device");
      const fs::path work = base / "work";
      const fs::path log = base / "out.log";
      std::vector<std::string> args = {"--device-dir", device.string(), "--workdir", work.string(),
                                       "update",       file.string(),   "--quiet"};
      if (json) {
        args.push_back("--json");
      }
      // The device stops answering at the write of unit `at`, so the process hangs inside that
      // device command.
      const pid_t pid = testing::StartProcess(
          KORVAN_CLI, args,
          testing::Environment({"KORVAN_SIMULATE_FAULT=stall@" + std::to_string(units[at])}), log);
      ASSERT_GT(pid, 0);
      // Waits until the process is idle, so SIGINT arrives while the write is held and not during
      // the earlier detection.
      ASSERT_TRUE(WaitUntilIdle(pid)) << testing::ReadText(log);
      kill(pid, SIGINT);
      const auto status = testing::WaitExit(pid, 10s);
      // A process that did not end is killed so it does not outlive the test; `status` stays
      // empty, so the check below fails.
      if (!status) {
        kill(pid, SIGKILL);
        testing::WaitExit(pid, 10s);
      }
      EXPECT_EQ(status, std::optional<int>(130));
      const std::string said = testing::ReadText(log);

      // Each component: written before the one held, partly written there, untouched after.
      std::map<std::string, std::string> expected;
      // Example: held in the voice (component 1), the expected results are firmware written, voice
      // partly written and database untouched.
      for (size_t i = 0; i < writes.size(); ++i) {
        expected[names[i]] = i < component    ? "written"
                             : i == component ? "partly written"
                                              : "untouched";
      }
      const std::vector<HistoryEntry> history = ReadHistory(work, 0).entries;
      ASSERT_FALSE(history.empty()) << said;
      const HistoryEntry& last = history.back();
      EXPECT_EQ(last.kind, kHistoryUpdate);
      // Only the start of the error is checked; whatever follows "interrupted" is free.
      EXPECT_EQ(last.error.rfind("interrupted", 0), 0u) << last.error;
      std::map<std::string, std::string> recorded;
      for (const HistoryComponent& c : last.components) {
        recorded[c.name] = c.result;
      }
      EXPECT_EQ(recorded, expected);

      std::string backup;
      if (json) {
        // The JSON report is taken from the first '{' to the end of that line; any text printed
        // before it is skipped.
        const std::string line =
            said.substr(said.find('{'), said.find('\n', said.find('{')) - said.find('{'));
        const auto report = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(report.is_object()) << said;
        EXPECT_EQ(report["interrupted"], true);
        for (const auto& c : report["components"]) {
          EXPECT_EQ(c["result"], expected[c["name"].get<std::string>()]) << c.dump();
        }
        // Units before the held one count as taken, at 1024 bytes each. Example: held at index 5
        // gives 5120, and held at the first unit gives 0.
        EXPECT_EQ(report["components"][component]["bytesTaken"].get<uint64_t>(), at * 1024);
        backup = report["backup"].get<std::string>();
        EXPECT_EQ(report["restore"], "korvan restore " + backup);
      } else {
        for (size_t i = 0; i < writes.size(); ++i) {
          std::string label = names[i];
          // Upper-cases the first ASCII letter, so the text report must show "Firmware:", "Voice:"
          // and "Database:".
          label[0] = static_cast<char>(label[0] - 'a' + 'A');
          EXPECT_NE(said.find(label + ":"), std::string::npos) << said;
        }
        // At the first unit nothing is known to have been taken, so no range is given. Otherwise
        // the range ends at `at`. Example: held at index 5 of 10 gives "units 1-5 of 10 taken".
        EXPECT_NE(said.find(at == 0 ? "partly written: its first unit may have been taken"
                                    : "partly written: units 1-" + std::to_string(at) + " of " +
                                          std::to_string(units.size()) + " taken"),
                  std::string::npos)
            << said;
        const size_t backupAt = said.find("Backup:    ");
        ASSERT_NE(backupAt, std::string::npos) << said;
        // 11 is the length of "Backup:    "; the path runs from there to the end of the line.
        backup = said.substr(backupAt + 11, said.find('\n', backupAt) - backupAt - 11);
        EXPECT_NE(said.find("korvan restore " + backup), std::string::npos) << said;
      }
      EXPECT_TRUE(fs::exists(fs::path(backup) / "manifest.json")) << backup;
      EXPECT_NE(said.find("korvan: interrupted"), std::string::npos) << said;

      // The next detection points out the half-written component and the way back.
      const fs::path detectLog = base / "detect.log";
      // A later detection with no fault, on the same device and working folder, must name the
      // half-written component, its backup and the restore command.
      const pid_t detect = testing::StartProcess(
          KORVAN_CLI,
          {"--device-dir", device.string(), "--workdir", work.string(), "detect", "--once"},
          testing::Environment({}), detectLog);
      ASSERT_GT(detect, 0);
      EXPECT_EQ(testing::WaitExit(detect, 60s), std::optional<int>(0));
      const std::string detected = testing::ReadText(detectLog);
      EXPECT_NE(detected.find("stopped while writing the " + std::string(names[component]) +
                              "; its backup is " + backup + ": korvan restore " + backup),
                std::string::npos)
          << detected;
    }
  }
}

// update --all: the device held in its voice is reported by its drive and recorded; the one
// that finished is not.
TEST(CliInterruptedUpdateTest, CtrlCDuringUpdateAllReportsEachDeviceStillWriting) {
  testing::ScopedTempDir home{"korvan_interrupted_all"};
  emu::PresetOptions preset;
  preset.rawType = 26;
  const fs::path file =
      emu::WriteUpdateFile(home.path(), emu::MakeUpdateFile(emu::NewerUpdateFile(preset))).value();
  const auto writes = WritesOfOneUpdate(home.path(), file);
  ASSERT_EQ(writes.size(), 3u);
  const fs::path work = home / "work";
  const fs::path log = home / "out.log";
  // One command more than alone: the scan's INQUIRY.
  const uint64_t held = writes[1][writes[1].size() / 2] + 1;
  // The fault carries ":3", and the test expects drive 3 to be the one held while drive 2 runs to
  // the end.
  const pid_t pid = testing::StartProcess(
      KORVAN_CLI,
      {"--workdir", work.string(), "--device-dir", TypeTwentySix(home / "two").string() + "@2",
       "--device-dir", TypeTwentySix(home / "three").string() + "@3", "update", file.string(),
       "--all"},
      testing::Environment({"KORVAN_SIMULATE_FAULT=stall@" + std::to_string(held) + ":3"}), log);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(WaitUntilIdle(pid)) << testing::ReadText(log);
  kill(pid, SIGINT);
  EXPECT_EQ(testing::WaitExit(pid, 10s), std::optional<int>(130)) << testing::ReadText(log);
  const std::string said = testing::ReadText(log);
  // The exact layout: the drive's header, then the firmware and voice lines directly under it.
  EXPECT_NE(said.find("Drive 3: Interrupted.\nFirmware:  written\nVoice:     partly written"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("Drive 2: Interrupted."), std::string::npos) << said;
  // Keyed by drive; a later update entry for the same drive replaces an earlier one.
  std::map<int, std::string> errors;
  for (const HistoryEntry& entry : ReadHistory(work, 0).entries) {
    if (entry.kind == kHistoryUpdate) {
      errors[entry.drive] = entry.error;
    }
  }
  EXPECT_EQ(errors[2], "");
  EXPECT_EQ(errors[3].rfind("interrupted", 0), 0u) << errors[3];
}

// A restore cut short in its firmware: the report and the history line say so, and the backup
// saved before it is the way back.
TEST(CliInterruptedUpdateTest, CtrlCDuringARestoreSaysWhatEachMemoryHolds) {
  testing::ScopedTempDir home{"korvan_interrupted_restore"};
  emu::PresetOptions preset;
  preset.rawType = 26;
  const fs::path file =
      emu::WriteUpdateFile(home.path(), emu::MakeUpdateFile(emu::NewerUpdateFile(preset))).value();
  const fs::path device = TypeTwentySix(home / "device");
  const fs::path work = home / "work";
  const std::vector<std::string> where = {"--device-dir", device.string(), "--workdir",
                                          work.string()};
  // Puts the device and working folder in front of `args`; an empty fault sets no environment
  // variable at all.
  const auto run = [&](std::vector<std::string> args, const std::string& fault,
                       const fs::path& log) {
    args.insert(args.begin(), where.begin(), where.end());
    return testing::StartProcess(
        KORVAN_CLI, args,
        testing::Environment(fault.empty()
                                 ? std::vector<std::string>{}
                                 : std::vector<std::string>{"KORVAN_SIMULATE_FAULT=" + fault}),
        log);
  };
  // An uninterrupted update with --json; the backup it saves before writing becomes the source of
  // the restore.
  const pid_t update = run({"update", file.string(), "--json"}, "", home / "u.log");
  ASSERT_EQ(testing::WaitExit(update, 120s), std::optional<int>(0))
      << testing::ReadText(home / "u.log");
  const std::string updated = testing::ReadText(home / "u.log");
  const auto report = nlohmann::json::parse(updated.substr(updated.find('{')), nullptr, false);
  ASSERT_TRUE(report.is_object()) << updated;
  const std::string source = report["backup"];

  // The restore's detection, then 40 units of its firmware.
  uint64_t detection = 0;
  {
    // Counts the commands a detection of this device takes, running it in process on a fresh load
    // of the folder; its own working folder keeps this run out of the history read below.
    auto loaded = emu::LoadDeviceFolder(device);
    ASSERT_TRUE(loaded.device) << loaded.error;
    emu::SimulatedDiskHost host;
    host.Attach(kFirstDrive, loaded.device);
    frontend::GlobalOptions options;
    options.workdir = home / "counting";
    std::ostringstream out, err;
    ASSERT_EQ(cli::RunDetect(host, options, {.once = true}, out, err), 0) << err.str();
    detection = loaded.device->CommandCount();
  }
  const fs::path log = home / "restore.log";
  // The offset allows two commands per firmware unit, so the held command comes after 40 units,
  // which the report shows as units 1-40. Example: a 10-command detection gives stall@90.
  const pid_t restore =
      run({"restore", source}, "stall@" + std::to_string(detection + 2 * 40), log);
  ASSERT_GT(restore, 0);
  ASSERT_TRUE(WaitUntilIdle(restore)) << testing::ReadText(log);
  kill(restore, SIGINT);
  EXPECT_EQ(testing::WaitExit(restore, 10s), std::optional<int>(130)) << testing::ReadText(log);
  const std::string said = testing::ReadText(log);
  EXPECT_NE(said.find("Firmware:  partly written: units 1-40 of"), std::string::npos) << said;
  EXPECT_NE(said.find("Data flash: untouched"), std::string::npos) << said;
  const size_t backupAt = said.find("Backup:    ");
  ASSERT_NE(backupAt, std::string::npos) << said;
  const std::string saved = said.substr(backupAt + 11, said.find('\n', backupAt) - backupAt - 11);
  // The restore saves a backup of its own before writing, so the path it reports differs from the
  // source, and the source must still be there.
  EXPECT_NE(saved, source);
  EXPECT_TRUE(fs::exists(fs::path(saved) / "manifest.json")) << saved;
  EXPECT_TRUE(fs::exists(fs::path(source) / "manifest.json")) << "the source went";

  const HistoryEntry last = ReadHistory(work, 0).entries.back();
  EXPECT_EQ(last.kind, kHistoryRestore);
  EXPECT_EQ(last.error.rfind("interrupted", 0), 0u) << last.error;
  EXPECT_EQ(last.backup, saved);
  // The restore's line lists the firmware and data flash memories rather than the update's
  // components.
  EXPECT_EQ(last.components, (std::vector<HistoryComponent>{{"firmware", "partly written"},
                                                            {"data flash", "untouched"}}));
}

}  // namespace
}  // namespace korvan
