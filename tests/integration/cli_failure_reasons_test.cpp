// Every failure of the command line carries a reason that names what it is about, and with
// --json an error object with a stable code: each kind of bad update file, no device. A file that
// no model takes is refused before the device is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/update_commands.h"
#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/simulated_disk_host.h"
#include "emulator/update_file_builder.h"
#include "tests/support/cli_run.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFernUltraName = "FernUltra_F0301_V0040_D251201.bin";

// Each Bench makes its own temporary folder holding a type-26 device folder and an update file
// that device takes. The fields are set up in declaration order, so work exists before device is
// derived from it.
struct Bench {
  testing::ScopedTempDir work{"korvan_reasons"};
  fs::path device = work / "device";
  fs::path good;  // an update file the type-26 device takes

  Bench() {
    emu::PresetOptions preset;
    preset.rawType = 26;
    // Failures during setup are recorded with EXPECT, and the test goes on.
    EXPECT_TRUE(emu::WriteDeviceFolder(device, emu::MakePresetImages(preset)).ok());
    good = emu::WriteUpdateFile(work / "good", emu::MakeUpdateFile(emu::NewerUpdateFile(preset)))
               .value();
  }

  // The good file's bytes with `change` applied, written as `folder`/`name`.
  fs::path Variant(const std::string& folder, const std::string& name,
                   const std::function<void(std::vector<char>&)>& change) const {
    // The whole good file is read. If it cannot be opened, the vector is empty and change receives
    // that empty vector.
    std::ifstream in(good, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    change(bytes);
    fs::create_directories(work / folder);
    const fs::path path = work / folder / name;
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

// Writes value little-endian into bytes at to at + 3. The caller must keep at + 4 within the size
// of bytes.
void PutLe32(std::vector<char>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  }
}

// Every case is run through check, diff and update with --json. Each run must exit 1 with the
// case's code, and its reason must name both the file and the case's detail.
TEST(CliFailureReasonsTest, EachKindOfBadFileHasItsCodeAndANamedReason) {
  Bench bench;
  emu::PresetOptions dahlia;
  dahlia.rawType = 4;
  const fs::path otherModel =
      emu::WriteUpdateFile(bench.work / "dahlia", emu::MakeUpdateFile(emu::NewerUpdateFile(dahlia)))
          .value();
  emu::PresetOptions fernUltra;
  fernUltra.rawType = 26;
  emu::UpdateFileOptions foreign = emu::NewerUpdateFile(fernUltra);
  // This file is for the right model but carries country 7, which no detector takes.
  foreign.contents.country = 7;
  const fs::path country =
      emu::WriteUpdateFile(bench.work / "country", emu::MakeUpdateFile(foreign)).value();
  // A folder is created under the update file's name, so the path exists but is not a regular
  // file.
  fs::create_directories(bench.work / "folder" / kFernUltraName);

  struct Case {
    std::string what;
    fs::path file;
    std::string code;
    std::string named;  // in the reason besides the file's name
  };
  const Case cases[] = {
      {"missing", bench.work / "none" / kFernUltraName, "file-missing", "does not exist"},
      {"a folder", bench.work / "folder" / kFernUltraName, "file-not-regular", "folder"},
      {"empty", bench.Variant("empty", kFernUltraName, [](auto& b) { b.clear(); }), "file-empty",
       "empty"},
      {"truncated inside the record",
       bench.Variant("short", kFernUltraName, [](auto& b) { b.resize(20); }), "file-too-short",
       "20 bytes"},
      {"random bytes under the right name",
       bench.Variant("random", kFernUltraName,
                     [](auto& b) { std::fill(b.begin(), b.end(), 0x55); }),
       "file-no-record", "FERN_ULTRA"},
      {"a name no model uses", bench.Variant("name", "firmware.bin", [](auto&) {}), "file-name",
       "FernUltra_F????_V????_D??????.bin"},
      {"another model's file", otherModel, "file-other-model", "DAHLIA (model 4)"},
      {"a country no detector takes", country, "file-country", "country code 7"},
      {"a voice past the end of the file",
       bench.Variant("outside", kFernUltraName, [](auto& b) { PutLe32(b, 5, 0x7FFFFF00); }),
       "file-component-outside", "voice"},
      {"a voice larger than the memory",
       bench.Variant("large", kFernUltraName,
                     [](auto& b) {
                       // The voice length is set to 0x1000000 + 1024. The file is grown to
                       // 0x100010 bytes plus that length, which keeps this case apart from the
                       // outside case: the reason must be component-too-large, not
                       // component-outside.
                       PutLe32(b, 5, 0x1000000 + 1024);
                       b.resize(0x100010 + 0x1000000 + 1024);
                     }),
       "file-component-too-large", "voice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* command : {"check", "diff", "update"}) {
      SCOPED_TRACE(command);
      const testing::CliRun run =
          testing::RunCli({"--device-dir", bench.device.string(), "--workdir",
                           (bench.work / "w").string(), "--json", command, c.file.string()});
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      // The answer is parsed with exceptions off, so output that is not JSON gives a discarded
      // value and fails is_object, instead of throwing.
      const auto answer = nlohmann::json::parse(run.out, nullptr, false);
      ASSERT_TRUE(answer.is_object()) << run.out;
      EXPECT_EQ(answer["ok"], false);
      EXPECT_EQ(answer["error"]["code"], c.code) << run.out;
      const std::string reason = answer["error"]["reason"].get<std::string>();
      EXPECT_NE(reason.find(c.file.filename().string()), std::string::npos) << reason;
      EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
      // The same reason on the standard error, for people.
      EXPECT_NE(run.err.find("korvan: " + reason), std::string::npos) << run.err;
    }
  }
  // The good file passes all three.
  for (const char* command : {"check", "diff", "update"}) {
    const testing::CliRun run =
        testing::RunCli({"--device-dir", bench.device.string(), "--workdir",
                         (bench.work / "w").string(), "--json", command, bench.good.string()});
    EXPECT_EQ(run.status, 0) << command << run.out << run.err;
    EXPECT_EQ(nlohmann::json::parse(run.out)["ok"], true) << run.out;
  }
}

// The test runs in-process on a simulated host, so the device's CommandCount shows whether the
// device was asked anything at all.
TEST(CliFailureReasonsTest, AFileNoModelTakesIsRefusedBeforeTheDeviceIsRead) {
  Bench bench;
  auto loaded = emu::LoadDeviceFolder(bench.device);
  ASSERT_TRUE(loaded.device) << loaded.error;
  emu::SimulatedDiskHost host;
  host.Attach(kFirstDrive, loaded.device);
  frontend::GlobalOptions options;
  options.workdir = bench.work / "w";
  std::ostringstream out, err;
  EXPECT_EQ(cli::RunUpdate(host, options, {(bench.work / "none.bin").string()}, out, err), 1);
  // Zero commands: a missing file is refused before any read of the device.
  EXPECT_EQ(loaded.device->CommandCount(), 0u);
  EXPECT_NE(err.str().find("none.bin' does not exist"), std::string::npos) << err.str();
  // What the window would show of it is printed beside the reason, as for any refused file.
  const testing::CliRun check =
      testing::RunCli({"--device-dir", bench.device.string(), "--workdir",
                       (bench.work / "w").string(), "check", (bench.work / "none.bin").string()});
  EXPECT_EQ(check.status, 1);
  // check also prints the window's status text and shows the upload as disabled.
  EXPECT_EQ(check.out, "Status:    Файл прошивки не найден!!\nUpload:    disabled\n");

  // A file of another model needs the device to tell: refused after the detection's reads only.
  emu::PresetOptions dahlia;
  dahlia.rawType = 4;
  const fs::path otherModel =
      emu::WriteUpdateFile(bench.work / "dahlia", emu::MakeUpdateFile(emu::NewerUpdateFile(dahlia)))
          .value();
  std::ostringstream otherOut, otherErr;
  EXPECT_EQ(cli::RunUpdate(host, options, {otherModel.string()}, otherOut, otherErr), 1);
  // A file for another model can only be refused once detection has read the device, so the
  // command count is above zero here.
  EXPECT_GT(loaded.device->CommandCount(), 0u);
  EXPECT_NE(otherErr.str().find("while the device is FERN_ULTRA (model 26)"), std::string::npos)
      << otherErr.str();
}

TEST(CliFailureReasonsTest, NoDeviceIsAnErrorObjectNamingWhereItWasLookedFor) {
  Bench bench;
  // The backup folder exists, so restore gets past its own checks and fails on the device like the
  // other commands.
  fs::create_directories(bench.work / "backup");
  const std::vector<std::vector<std::string>> commands = {
      {"detect", "--once"},
      {"check", bench.good.string()},
      {"diff", bench.good.string()},
      {"update", bench.good.string()},
      {"restore", (bench.work / "backup").string()},
      {"settings", "show"},
      {"download", "--country", "3"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    // The device folder carries an @3 suffix while --drive asks for 5. Every command must fail
    // with no-device, and both the reason and stderr must name drive 5.
    std::vector<std::string> args = {"--device-dir", bench.device.string() + "@3", "--drive", "5",
                                     "--workdir",    (bench.work / "w").string(),  "--json"};
    args.insert(args.end(), command.begin(), command.end());
    const testing::CliRun run = testing::RunCli(args);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    const auto answer = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << run.out;
    EXPECT_EQ(answer["ok"], false);
    EXPECT_EQ(answer["error"]["code"], "no-device");
    EXPECT_NE(answer["error"]["reason"].get<std::string>().find("drive 5"), std::string::npos);
    EXPECT_NE(run.err.find("no device answered on drive 5"), std::string::npos) << run.err;
  }
}

// The rest of the reasons: a bad command line says what was wrong in plain words (exit 2), and
// failures without a bad file name what they are about (exit 1, an error object with --json).
TEST(CliFailureReasonsTest, UsageAndOtherFailuresSayWhatTheyAreAbout) {
  Bench bench;
  // A CSV file with no settings field, for the schema-empty case.
  std::ofstream(bench.work / "random.csv") << "q8J2/x\nzz,1,2\n";
  const std::string work = (bench.work / "w").string();
  // A loopback address where nothing is expected to listen, so the server-related cases cannot get
  // their files.
  const std::string noServer = "http://127.0.0.1:9/db/";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string code;  // with --json; empty for usage errors, which print nothing on stdout
    std::string said;  // on the standard error
  };
  // Cases with status 2 are usage errors, with an empty code and nothing parsed. The other cases
  // must also give their error code when run with --json.
  const Case cases[] = {
      {{"frobnicate"}, 2, "", "unknown command 'frobnicate'; the commands are probe, detect"},
      {{"--backups", "-1", "detect"}, 2, "", "--backups: -1 is not a whole number from 0 to 1000"},
      {{"history", "--last", "0"}, 2, "", "--last: 0 is not a whole number from 1 to"},
      {{"history", "--last", "-1"}, 2, "", "--last: -1 is not a whole number from 1 to"},
      {{"--drive", "26", "probe"}, 2, "", "--drive: 26 is not a whole number from 0 to 25"},
      {{"--simulate", "200", "detect", "--once"}, 1, "unknown-model", "the model code 72"},
      {{"settings", "schema", (bench.work / "random.csv").string()},
       1,
       "schema-empty",
       "random.csv' holds no settings field"},
      {{"--simulate", "26", "--server", noServer, "settings", "show"},
       1,
       "schema-unavailable",
       "the settings schema " + noServer + "schema_FernUltra.csv could not be used"},
      {{"--simulate", "4", "--server", noServer, "download", "--country", "3"},
       1,
       "server-version",
       "the update server's " + noServer + "version.txt could not be used"},
      {{"--simulate", "26", "restore", (bench.work / "none").string()},
       1,
       "backup-refused",
       "the backup '" + (bench.work / "none").string() + "' does not exist"},
      {{"--simulate", "26", "restore", (bench.work / "random.csv").string()},
       1,
       "backup-refused",
       "random.csv' is not a folder, so not a backup"},
      {{"--simulate", "4", "--server", noServer, "fetch", "--country", "3"},
       1,
       "server-version",
       noServer + "version.txt"},
  };
  // Each case runs once without --json and once with it. Stderr must hold the same words both
  // times; stdout is parsed only on the --json run, and only when the case has a code.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    for (const bool json : {false, true}) {
      std::vector<std::string> args = {"--workdir", work};
      if (json) {
        args.push_back("--json");
      }
      args.insert(args.end(), c.args.begin(), c.args.end());
      const testing::CliRun run = testing::RunCli(args);
      EXPECT_EQ(run.status, c.status) << run.out << run.err;
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      if (json && !c.code.empty()) {
        const auto answer = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_TRUE(answer.is_object()) << run.out;
        EXPECT_EQ(answer["ok"], false);
        EXPECT_EQ(answer["error"]["code"], c.code) << run.out;
      }
    }
  }
}

}  // namespace
}  // namespace korvan
