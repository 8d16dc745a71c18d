// `korvan fetch` and `korvan download` against the simulated update server on loopback: the
// package chosen for the model, country and voice, the device afterwards holding the package's
// update file, and the options a script can get wrong.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <optional>

#include "device/model_catalogue.h"
#include "emulator/device_folder.h"
#include "emulator/device_presets.h"
#include "emulator/loopback_server.h"
#include "emulator/server_tree.h"
#include "emulator/zip_writer.h"
#include "tests/support/cli_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/served_tree.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
namespace catalogue = ModelCatalogue;
using Bytes = std::vector<uint8_t>;

using testing::ReadAll;
using testing::ServedTree;

// Copies length bytes starting at offset. The iterators are not checked, so the caller must keep
// offset + length within bytes.
Bytes Slice(const Bytes& bytes, size_t offset, size_t length) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
               bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

TEST(CliDownloadTest, FetchChoosesThePackageOfAModelWithoutADevice) {
  ServedTree tree({9});
  testing::ScopedTempDir work("korvan_cli_fetch");
  // Type, country and voice come from the options, so no device is read. The JSON report names the
  // package's path on the server and the update file picked from it.
  const testing::CliRun run =
      testing::RunCli({"--server", tree.Url(), "--workdir", work.path().string(), "fetch", "--type",
                       "9", "--country", "12", "--voice", "1", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The expected file is built by the same emulator function that filled the served tree. The byte
  // comparison below therefore checks that fetch saved it unchanged under the working folder's
  // update folder, which fetch leaves in place.
  const emu::UpdateFile file = emu::ServerUpdateFile(9, kCountryUzbekistan, 1);
  EXPECT_NE(run.out.find("\"ok\": true"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("15-05-2023/UZB/DahliaLite_15052023_uz_uz.zip\""), std::string::npos);
  EXPECT_NE(run.out.find("\"picked\": \"" + file.name + "\""), std::string::npos);
  EXPECT_NE(run.out.find("\"firmware\": \"v03.01\", \"voice\": \"v00.41\", \"database\": "
                         "\"251201\""),
            std::string::npos);
  EXPECT_TRUE(ReadAll(work / "update" / file.name) == file.bytes);
}

TEST(CliDownloadTest, DownloadWritesThePackageAndASecondRunFindsItTheSame) {
  ServedTree tree({26});
  testing::ScopedTempDir work("korvan_cli_download");
  const fs::path device = work / "device";
  emu::PresetOptions preset;
  preset.rawType = 26;
  ASSERT_TRUE(emu::WriteDeviceFolder(device, emu::MakePresetImages(preset)).ok());
  // Both runs use the same argument list, so the second sees the device exactly as the first left
  // it.
  const std::vector<std::string> args = {"--device-dir",       device.string(), "--workdir",
                                         work.path().string(), "--server",      tree.Url(),
                                         "download",           "--json"};

  testing::CliRun run = testing::RunCli(args);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // On the first run every part is newer on the server, so each is reported with the localized
  // updated status.
  EXPECT_NE(run.out.find("\"firmware\": \"Обновлено\", \"voice\": \"Обновлено\", "
                         "\"database\": \"Обновлено\""),
            std::string::npos)
      << run.out;
  // The device's memories hold the package's update file where the model keeps each part.
  const Bytes file = emu::ServerUpdateFile(26, kCountryRussia, 0).bytes;
  const int8_t type = 26;
  // In controller.bin the firmware starts right after the boot loader and ends at FwEndOffset, so
  // its length is FwEndOffset minus BootLoaderSize. In the update file the same bytes start at
  // FwFileOffset.
  const uint32_t boot = catalogue::BootLoaderSize(type);
  const uint32_t fwLength = catalogue::FwEndOffset(type) - boot;
  EXPECT_TRUE(Slice(ReadAll(device / "controller.bin"), boot, fwLength) ==
              Slice(file, catalogue::FwFileOffset(type), fwLength));
  const Bytes flash = ReadAll(device / "flash.bin");
  // The voice length is the little-endian 32-bit value in bytes 5 to 8 of the update file; for
  // example, bytes 00 10 00 00 give 0x1000, which is 4096. The voice is compared at the start of
  // flash.bin.
  const uint32_t voiceLength = file[5] | (file[6] << 8) | (file[7] << 16) | (file[8] << 24);
  EXPECT_TRUE(Slice(flash, 0, voiceLength) ==
              Slice(file, catalogue::VoiceFileOffset(type), voiceLength));
  // Unlike fetch, download removes the update folder once the update has ended.
  EXPECT_FALSE(fs::exists(work / "update")) << "removed once the update ended";

  // The second run uses identical arguments; nothing on the server is newer now, so each part
  // reports Same.
  run = testing::RunCli(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"firmware\": \"Same\", \"voice\": \"Same\", \"database\": \"Same\""),
            std::string::npos)
      << run.out;
}

// An item named to set the terminal's title, turn it red and forge a line, in a package that
// then cannot be unpacked whole (the item is a link, which is never extracted): `fetch` names
// it, and so does the history line the failed download leaves. Both are shown escaped; the
// history keeps the exact name.
TEST(CliDownloadTest, AnItemNamedWithTerminalEscapesIsShownEscaped) {
  ServedTree tree({9});
  const std::string name = "\x1b]0;pwned\x07\x1b[31mRED\nX.txt";
  // This is how the name must be printed: ESC and BEL as \x escapes, the line break as \n, and the
  // printable characters unchanged.
  const std::string shown = R"(\x1b]0;pwned\x07\x1b[31mRED\nX.txt)";
  emu::ServerTreeOptions options;
  options.types = {9};
  for (const emu::ServerPackage& package : emu::PlanServerTree("15-05-2023", options)) {
    std::vector<emu::ZipEntry> entries = emu::PackageEntries(package, "15-05-2023");
    entries.push_back(emu::ZipTextEntry(name, "readme.txt"));
    // 0120777 is the Unix mode of a symbolic link with all permission bits set. That makes the
    // added item a link, so the package cannot be unpacked whole.
    entries.back().unixMode = 0120777;
    // Each planned package is rewritten at its served path, so the server now hands out the
    // package that holds the extra item.
    ASSERT_TRUE(emu::WriteZip(tree.root / emu::kDownloadDirectory / package.path, entries).ok());
  }
  testing::ScopedTempDir work("korvan_cli_fetch_escapes");
  const auto korvan = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--server", tree.Url(), "--workdir", work.path().string()});
    return testing::RunCli(args);
  };

  const testing::CliRun fetch = korvan({"fetch", "--type", "9", "--country", "12"});
  EXPECT_EQ(fetch.status, 1) << fetch.out << fetch.err;
  // fetch fails with 1 and names the item under "Not extracted", escaped, together with its result
  // code.
  EXPECT_NE(fetch.out.find("\nNot extracted:  " + shown + " (result 0x10000)\n"), std::string::npos)
      << fetch.out;
  const testing::CliRun history = korvan({"history"});
  EXPECT_NE(history.out.find("failed: the package did not unpack whole: " + shown + "\n"),
            std::string::npos)
      << history.out;
  for (const testing::CliRun* run : {&fetch, &history}) {
    EXPECT_EQ((run->out + run->err).find('\x1b'), std::string::npos)
        << "an escape reached the terminal: " << run->out << run->err;
  }

  const testing::CliRun json = korvan({"history", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The JSON history keeps the raw name inside the error, so the escaping applies only to what is
  // printed for people.
  EXPECT_EQ(nlohmann::json::parse(json.out).back()["error"],
            "the package did not unpack whole: " + name);
}

// Status 2 means the command line is refused as given: a missing or unknown country, an unknown
// voice, a type with no packages, or a non-http server. Status 1 means a valid request that fails,
// here a server that cannot be reached, whose message is the one the device's owner would see.
TEST(CliDownloadTest, RefusalsAndFailures) {
  ServedTree tree({9});
  testing::ScopedTempDir work("korvan_cli_download_bad");
  struct Case {
    std::string server;  // empty: the served tree
    std::vector<std::string> args;
    int status;
    const char* says;  // on stderr, or in the report on stdout
  };
  const Case cases[] = {
      {"", {"fetch", "--type", "9"}, 2, "--country"},
      {"", {"fetch", "--type", "9", "--country", "5"}, 2, "--country 5"},
      {"", {"fetch", "--type", "9", "--country", "3", "--voice", "7"}, 2, "--voice 7"},
      {"", {"fetch", "--type", "2", "--country", "3"}, 2, "no server packages"},
      {"ftp://x/", {"fetch", "--type", "9", "--country", "3"}, 2, "http://"},
      // Nothing listens there: the server cannot be reached.
      {"http://127.0.0.1:1/wp-content/db/",
       {"fetch", "--type", "9", "--country", "12"},
       1,
       "Пожалуйста, обновите устройство вручную с сайта!"},
  };
  // An empty server in a case stands for the served tree. The working folder and the server are
  // always given before the command.
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--workdir", work.path().string(), "--server",
                                     c.server.empty() ? tree.Url() : c.server};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testing::CliRun run = testing::RunCli(args);
    EXPECT_EQ(run.status, c.status) << c.says << "\n" << run.out << run.err;
    // The expected words may be on either stream, so stdout and stderr are searched together.
    EXPECT_NE((run.err + run.out).find(c.says), std::string::npos) << run.out << run.err;
  }
}

// A password given in the server's address is used, but never shown or recorded.
TEST(CliDownloadTest, ACredentialInTheServerAddressIsNeverShown) {
  ServedTree tree({26});
  testing::ScopedTempDir work("korvan_cli_credentials");
  const fs::path device = work / "device";
  emu::PresetOptions preset;
  preset.rawType = 26;
  ASSERT_TRUE(emu::WriteDeviceFolder(device, emu::MakePresetImages(preset)).ok());
  std::string server = tree.Url();
  ASSERT_EQ(server.rfind("http://", 0), 0u);
  server.insert(7, "user:secret@");
  const std::string hidden = "http://***@" + tree.Url().substr(7);

  std::string said;
  // All five commands share one working folder. The history runs therefore list the downloads and
  // the fetch made just before them, and those entries must carry the masked address too.
  for (const std::vector<std::string>& command : {std::vector<std::string>{"download"},
                                                  {"download", "--json"},
                                                  {"fetch", "--json"},
                                                  {"history"},
                                                  {"history", "--json"}}) {
    std::vector<std::string> args = {"--device-dir",       device.string(), "--workdir",
                                     work.path().string(), "--server",      server};
    args.insert(args.end(), command.begin(), command.end());
    const testing::CliRun run = testing::RunCli(args);
    // Every command must succeed; the second download finds the device already up to date.
    EXPECT_EQ(run.status, 0) << command[0] << "\n" << run.out << run.err;
    said += run.out + run.err;
  }
  // A server that is not the web is refused with its address shown, the password hidden.
  const testing::CliRun refused =
      testing::RunCli({"--workdir", work.path().string(), "--server", "ftp://user:secret@h/",
                       "fetch", "--type", "9", "--country", "3"});
  EXPECT_EQ(refused.status, 2);
  said += refused.out + refused.err;

  EXPECT_EQ(said.find("secret"), std::string::npos) << said;
  EXPECT_NE(said.find(hidden), std::string::npos) << said;
  // The history file on disk is read directly, so the masking is checked where it is stored and
  // not only in what history prints.
  const Bytes recorded = ReadAll(work / "history.jsonl");
  const std::string history(recorded.begin(), recorded.end());
  EXPECT_EQ(history.find("secret"), std::string::npos) << history;
  EXPECT_NE(history.find(hidden), std::string::npos) << history;
}

// A package of more items than are accepted is refused whole: the report says how many it
// holds, and nothing of it is left in the update folder.
TEST(CliDownloadTest, FetchSaysWhyAPackageOfTooManyItemsIsRefused) {
  ServedTree tree({9});
  std::vector<emu::ZipEntry> entries;
  // The package gets 10,001 stored, empty items, one more than the limit of 10,000 named in the
  // expected message.
  for (int i = 0; i < 10'001; ++i) {
    entries.push_back(emu::ZipTextEntry("e" + std::to_string(i), ""));
    entries.back().method = emu::ZipEntry::Method::Store;
  }
  // This overwrites the exact package that fetch picks for type 9, country 12 and voice 1, as in
  // the first test.
  const fs::path package = tree.root / "wp-content/db/15-05-2023/UZB/DahliaLite_15052023_uz_uz.zip";
  ASSERT_TRUE(emu::WriteZip(package, entries).ok());
  testing::ScopedTempDir work("korvan_cli_fetch_many");
  const testing::CliRun run =
      testing::RunCli({"--server", tree.Url(), "--workdir", work.path().string(), "fetch", "--type",
                       "9", "--country", "12", "--voice", "1"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.out.find("Error:          the package holds 10001 items; at most 10000 are "
                         "accepted\n"),
            std::string::npos)
      << run.out;
  // The refusal leaves nothing behind: the update folder does not even exist.
  EXPECT_FALSE(fs::exists(work / "update"));
}

}  // namespace
}  // namespace korvan
