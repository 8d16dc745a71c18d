// `korvan detect` in-process, on simulated devices: the JSON contract and the exit statuses.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "cli/detect_command.h"
#include "cli/korvan_cli.h"
#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/simulated_disk_host.h"
#include "tests/support/cli_run.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

testing::CliRun Korvan(std::vector<std::string> args, const testing::ScopedTempDir& work) {
  args.push_back("--workdir");
  args.push_back(work.path().string());
  return testing::RunCli(args);
}

// The device folder is written by the emulator, and detect runs against it through the whole
// command line. The working folder is the test's own temporary folder, so the two temporary images
// checked below can only come from this run.
TEST(CliDetectTest, JsonObjectOfADeviceFolder) {
  testing::ScopedTempDir work("korvan_detect_cli");
  emu::PresetOptions preset;
  preset.rawType = 4;
  ASSERT_TRUE(emu::WriteDeviceFolder(work / "device", emu::MakePresetImages(preset)).ok());
  const testing::CliRun run =
      Korvan({"--device-dir", (work / "device").string(), "detect", "--json"}, work);
  EXPECT_EQ(run.status, 0) << run.err;
  // The whole JSON line is compared character for character, key order and spacing included, so
  // adding, renaming or reordering any field breaks this test. Both memories must read complete
  // with no failed units, and lastRunUnfinished is null.
  EXPECT_EQ(run.out,
            "{\"ok\": true, \"drive\": 2, \"typeCode\": 4, \"typeForced\": false, \"country\": 3, "
            "\"legacyModel\": true, \"model\": \"DAHLIA_Russia\", \"firmware\": \"v02.15\", "
            "\"database\": \"v1.2 240517\", \"voice\": \"v00.31\", \"aux\": \"\", "
            "\"status\": \"готов\", \"message\": \"\", "
            "\"controller\": {\"complete\": true, \"failedUnits\": 0, \"firstFailed\": null}, "
            "\"dataFlash\": {\"complete\": true, \"failedUnits\": 0, \"firstFailed\": null}, "
            "\"lastRunUnfinished\": null}\n");
  EXPECT_TRUE(std::filesystem::exists(work / "TempFwData.bin"));
  EXPECT_TRUE(std::filesystem::exists(work / "TempImageData.bin"));
}

// The database text is whatever bytes the device's memory holds there (each read as one
// character): ESC, a line break, DEL and 0x9B (the 8-bit CSI, U+009B once read).
TEST(CliDetectTest, ControlBytesOfTheDatabaseTextAreEscapedForPeopleAndExactInJson) {
  testing::ScopedTempDir work("korvan_detect_cli");
  emu::PresetOptions preset;
  preset.rawType = 4;
  // None of these eight bytes is a 'v', a dot or a space, yet the expected texts below hold a
  // leading 'v', a dot after ESC and a space before '31m'. The tool adds these when it builds the
  // version text, so changing that layout changes every expectation in this test.
  preset.database = {'\x1b', '[', '3', '1', 'm', '\n', '\x7f', '\x9b'};
  ASSERT_TRUE(emu::WriteDeviceFolder(work / "device", emu::MakePresetImages(preset)).ok());
  // The device arguments go before each command. Korvan then appends the same working folder, so
  // the history run below reads what both detections recorded there.
  const std::vector<std::string> device = {"--device-dir", (work / "device").string()};
  const auto korvan = [&](std::vector<std::string> args) {
    args.insert(args.begin(), device.begin(), device.end());
    return Korvan(args, work);
  };

  const testing::CliRun text = korvan({"detect"});
  EXPECT_EQ(text.status, 0) << text.err;
  // For people, each control byte is shown as a \x escape and the line break as \n. The byte 0x9B,
  // once read as U+009B, is held as the two UTF-8 bytes C2 9B, so it shows as \xc2\x9b.
  EXPECT_NE(text.out.find("\nDatabase:  v\\x1b.[ 31m\\n\\x7f\\xc2\\x9b\nVoice:"), std::string::npos)
      << text.out;

  const testing::CliRun json = korvan({"detect", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find(R"("database": "v\u001b.[ 31m\n\u007f\u009b")"), std::string::npos)
      << json.out;
  EXPECT_EQ(nlohmann::json::parse(json.out)["database"], "v\x1b.[ 31m\n\x7f\xc2\x9b");

  // The detections' history lines keep the exact text; the table shows it escaped.
  const testing::CliRun history = Korvan({"history"}, work);
  // history is run without device arguments, so it only reads the lines the two detections wrote
  // into the shared working folder.
  EXPECT_NE(history.out.find("v\\x1b.[ 31m\\n\\x7f\\xc2\\x9b"), std::string::npos) << history.out;
  // Each of the three runs is checked on both streams: no raw ESC, no raw DEL, and no UTF-8 form
  // of the 8-bit CSI, which a terminal may act on just like ESC.
  for (const testing::CliRun* run : {&text, &json, &history}) {
    for (const char raw : {'\x1b', '\x7f'}) {
      EXPECT_EQ((run->out + run->err).find(raw), std::string::npos)
          << "a raw control byte reached the terminal: " << run->out << run->err;
    }
    EXPECT_EQ((run->out + run->err).find("\xc2\x9b"), std::string::npos) << run->out;
  }
}

TEST(CliDetectTest, ServiceModeAndTheType8Notice) {
  testing::ScopedTempDir work("korvan_detect_cli");
  // There is no device folder; --simulate 8 supplies the device. Service mode adds the aux version
  // and the notice, whose line breaks appear as \n inside the JSON string.
  const testing::CliRun run = Korvan({"--simulate", "8", "detect", "--service", "--json"}, work);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"aux\": \"v01.73\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"message\": \"          Внимание!\\nВаше устройство совместимо\\n"),
            std::string::npos)
      << run.out;

  const testing::CliRun text = Korvan({"--simulate", "8", "detect"}, work);
  EXPECT_NE(text.out.find("Model:     OldHardware_DAHLIA_LITE\n"), std::string::npos) << text.out;
  // The same model, detected outside service mode, still names the model but never prints the
  // Version 1 line.
  EXPECT_EQ(text.out.find("Version 1:"), std::string::npos) << "only in service mode";
}

// The test runs in-process, against a host with no device where opening drive 6 is denied. With
// once set, RunDetect makes a single pass and fails with 1. Stdout holds only the no-device error
// object; the denial of drive 6 goes to stderr.
TEST(CliDetectTest, OnceWithoutDeviceAndUnusableFolder) {
  testing::ScopedTempDir work("korvan_detect_cli");
  emu::SimulatedDiskHost empty;
  empty.SetAccessDenied(6, true);
  frontend::GlobalOptions options;
  options.workdir = work.path();
  options.json = true;
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunDetect(empty, options, {.once = true}, out, err), 1);
  EXPECT_EQ(out.str(),
            "{\"ok\": false, \"error\": {\"code\": \"no-device\", \"reason\": \"no device "
            "answered on drives 0-25\"}}\n");
  EXPECT_NE(err.str().find("simulated drive 6: this user may not open the disk read-write"),
            std::string::npos)
      << err.str();

  std::ofstream(work / "file") << "not a folder";
  std::ostringstream badOut, badErr;
  // Here --workdir comes after the command and names a regular file. The run must fail with 1 and
  // say on stderr that the folder cannot be used.
  EXPECT_EQ(cli::RunKorvan({"--simulate", "5", "detect", "--workdir", (work / "file").string()},
                           badOut, badErr),
            1);
  EXPECT_NE(badErr.str().find("cannot use the working folder"), std::string::npos) << badErr.str();
}

}  // namespace
}  // namespace korvan
