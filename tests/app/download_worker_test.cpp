// The Download command's flow against the simulated update server on loopback, through the
// real HTTP client and zip extractor: what the window shows and in what order, which requests
// reach the server, and what is left in the working folder after every way it can end.
#include "app/download_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/control_ids.h"
#include "app/main_window_steps.h"
#include "app/recording_view.h"
#include "app/show_result.h"
#include "app/task_queue.h"
#include "emulator/loopback_server.h"
#include "emulator/server_tree.h"
#include "sources/curl_http_client.h"
#include "sources/server_download.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The version the suite's tree is written under; it names the dated folder of every package path
// and must come back as `state.serverVersion`.
constexpr const char* kVersion = "15-05-2023";
// Package path of type 9, Uzbekistan, voice 1, as the server sees it; the tests take `substr(1)`
// to drop the leading '/' when joining it to a URL or folder that already ends in '/'.
constexpr const char* kType9UzbekVoice =
    "/wp-content/db/15-05-2023/UZB/DahliaLite_15052023_uz_uz.zip";

// One tree for the whole suite: types 4, 9 and 26, both countries.
class DownloadWorkerTest : public ::testing::Test {
 protected:
  // Builds one tree for the whole suite; every test serves it unless it passes its own root to
  // `Serve`. An ASSERT here ends only this function, so a failed write is reported but setup does
  // not stop there.
  static void SetUpTestSuite() {
    // Owned through this raw pointer and deleted in `TearDownTestSuite`, which also resets the
    // pointer.
    tree_ = new testing::ScopedTempDir("download_tree");
    emu::ServerTreeOptions options;
    options.types = {4, 9, 26};
    ASSERT_TRUE(emu::WriteServerTree(tree_->path(), kVersion, options).ok());
  }
  static void TearDownTestSuite() {
    delete tree_;
    tree_ = nullptr;
  }

  // A device of `type` with the package country chosen, as the window has it when Download is
  // pressed.
  // Everything of an earlier case in the same test is forgotten.
  void Device(int8_t type, uint8_t packageCountry) {
    // Stops the earlier case's server before a new one is emplaced. Resetting `state` and `view`
    // here makes `Messages()`, `Calls()` and `Positions()` describe only the case that follows.
    server.reset();
    state = AppState{};
    view = RecordingView{};
    picked = false;
    // Tests that need a folder per case overwrite this after calling `Device`.
    state.programFolder = work.path();
    state.deviceInfo.typeCode = type;
    // True only for types 1 to 8: type 4 is legacy, while types 9 and 26 are not.
    state.deviceInfo.legacyModel = type >= 1 && type <= 8;
    // Starts as Russia; a successful pick replaces it with the file's country.
    state.deviceInfo.country = kCountryRussia;
    state.deviceInfo.packageCountry = packageCountry;
  }

  // Serves `root` (the suite's tree unless given) with `fault`, and points the state at it.
  void Serve(emu::ServerFault fault = emu::ServerFault::None, std::string faultSuffix = {},
             const fs::path& root = {}) {
    emu::LoopbackServerOptions options;
    options.fault = fault;
    options.faultPathSuffix = std::move(faultSuffix);
    // Pacing rate given to the server for every case here; `SlowPackageShowsItsProgress` builds
    // its own options with a higher rate.
    options.slowBytesPerSecond = 256 * 1024;
    server.emplace(root.empty() ? tree_->path() : root, options);
    // A fatal assertion in a void helper returns only from the helper. The calling test then goes
    // on and meets an unset `serverUrl`.
    ASSERT_TRUE(server->Start()) << server->error();
    // Ends in '/', so requests arrive as "/wp-content/db/version.txt" and
    // "/wp-content/db/<version>/…".
    state.serverUrl = server->url() + "wp-content/db/";
  }

  // The Download command with the voice of item data `voice`, until the flow ends.
  void Download(int voice) {
    // Starts the worker thread. The loop below runs the window's queued tasks on this thread until
    // the phase leaves Running, failing after 60 s.
    worker.Start(voice);
    ASSERT_TRUE(
        window.RunUntil([this] { return state.downloadPhase != DownloadPhase::Running; }, 60s));
    // Joins the worker. The next line then runs the tasks it posted just before ending, so the
    // view holds the flow's final state.
    worker.Stop();
    window.RunPending();
  }

  // Only requests ending in ".zip" count, so asking for version.txt alone is not a package
  // request.
  bool PackageRequested() const {
    const auto paths = server->RequestedPaths();
    return std::any_of(paths.begin(), paths.end(),
                       [](const std::string& p) { return p.ends_with(".zip"); });
  }

  // What a failed flow must leave: the message, the controls back, no package contents, no
  // partial download.
  void ExpectFailedCleanly() {
    EXPECT_EQ(state.downloadPhase, DownloadPhase::Failed);
    EXPECT_FALSE(picked);
    // Exactly one message box: a flow that failed twice, or also showed a success, breaks this.
    ASSERT_EQ(view.Messages().size(), 1u);
    EXPECT_EQ(view.Messages()[0].text, kManualUpdateText);
    for (const int id : {ids::kDownloadButton, ids::kServerSourceRadio, ids::kFileSourceRadio,
                         ids::kMenuSettingsButton}) {
      EXPECT_TRUE(view.Control(id).enabled) << id;
    }
    // The bar is back at the device's state, not at the step that failed ("version.txt", a
    // percentage of the package).
    EXPECT_EQ(view.Status().text, kReadyText);
    EXPECT_EQ(view.Status().position, 0);
    EXPECT_FALSE(fs::exists(work / "update"));
    // A failed flow may leave other files, but neither a ".part" download nor the fetched
    // version.txt.
    for (const auto& entry : fs::directory_iterator(work.path())) {
      EXPECT_NE(entry.path().extension(), ".part") << entry.path();
      EXPECT_NE(entry.path().filename(), "version.txt");
    }
  }

  static testing::ScopedTempDir* tree_;
  testing::ScopedTempDir work{"download_work"};
  std::optional<emu::LoopbackServer> server;
  TaskQueue window;
  RecordingView view;
  AppState state;
  // Short time-outs, so a stalled transfer fails within about a second.
  // `StoppingDuringAStalledDownloadEndsAtOnce` builds its own client with the default time-outs.
  CurlHttpClient http{CurlOptions{.connectTimeout = std::chrono::seconds(5),
                                  .stallTimeout = std::chrono::seconds(1)}};
  bool picked = false;
  // Declared after `http`, `window`, `view` and `state`, which it is given, so they are
  // constructed before it and destroyed after it. The callback is how tests see that the flow
  // reached a picked file.
  DownloadWorker worker{http, window, view, state, [this] { picked = true; }};
};

testing::ScopedTempDir* DownloadWorkerTest::tree_ = nullptr;

TEST_F(DownloadWorkerTest, FetchesUnpacksAndPicksTheDevicesFile) {
  Device(9, kCountryUzbekistan);
  Serve();
  // Marks where this download's calls begin; the order checks below ignore calls made earlier.
  const size_t before = view.Calls().size();
  Download(1);

  ASSERT_EQ(state.downloadPhase, DownloadPhase::Picked);
  EXPECT_TRUE(picked);
  EXPECT_TRUE(view.Messages().empty());
  EXPECT_EQ(state.serverVersion, kVersion);
  EXPECT_EQ(state.PackageUrl, server->url() + std::string(kType9UzbekVoice).substr(1));
  // Exactly two requests and in this order: the version file first, then the one package.
  EXPECT_EQ(server->RequestedPaths(),
            (std::vector<std::string>{"/wp-content/db/version.txt", kType9UzbekVoice}));
  // The package carries the files of every model named DahliaLite_: the type-9 one is taken.
  const emu::UpdateFile expected = emu::ServerUpdateFile(9, kCountryUzbekistan, 1);
  EXPECT_EQ(state.pickedImageName, expected.name);
  EXPECT_EQ(state.UpdateFilePath, work / "update" / expected.name);
  EXPECT_EQ(state.updateFileInfo.fileCountry, kCountryUzbekistan);
  EXPECT_EQ(state.deviceInfo.country, kCountryUzbekistan);
  EXPECT_EQ(view.Text(ids::kFileFwVersionText), "v03.01");
  EXPECT_EQ(view.Text(ids::kFileVoiceVersionText), "v00.41");
  EXPECT_EQ(view.Text(ids::kFileDbText), "251201");
  EXPECT_TRUE(fs::exists(work / "update" / "readme.txt"));
  EXPECT_FALSE(fs::exists(work / "DahliaLite_15052023.zip")) << "deleted once unpacked";
  EXPECT_FALSE(fs::exists(work / "version.txt"));

  // What the window showed, in order: controls off, the version file, the download's
  // percentage, the unpacking, the file's versions. End stays on to cancel.
  const std::vector<std::string> calls(view.Calls().begin() + static_cast<std::ptrdiff_t>(before),
                                       view.Calls().end());
  // Gives the index of the first matching call, or `calls.size()` when the call never happened.
  const auto at = [&](const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) - calls.begin();
  };
  // Controls are switched off before the version file is fetched.
  EXPECT_LT(at("enable 1007 0"), at("status version.txt"));
  // A status call with empty text falls between the version file and the unpacking.
  EXPECT_LT(at("status version.txt"), at("status "));
  EXPECT_LT(at("status "), at("status " + std::string(kUnpackingText)));
  EXPECT_LT(at("status " + std::string(kUnpackingText)), at("text 1038 v03.01"));
  // Equal to the size means this call was never made.
  EXPECT_EQ(at("enable 2 0"), static_cast<std::ptrdiff_t>(calls.size()));
  EXPECT_FALSE(view.Control(ids::kDownloadButton).enabled) << "the update worker takes over";
}

TEST_F(DownloadWorkerTest, EveryVoiceOfTheTableNamesItsPackage) {
  struct Case {
    int8_t type;
    uint8_t country;
    int voice;
    const char* package;
  };
  // Type 4 in Russia has four voices, each with its own package suffix. Types 9 and 26 are checked
  // at voice 0.
  const Case cases[] = {
      {4, kCountryRussia, 0, "RUS/Dahlia_15052023.zip"},
      {4, kCountryRussia, 1, "RUS/Dahlia_15052023_v2.zip"},
      {4, kCountryRussia, 2, "RUS/Dahlia_15052023_m.zip"},
      {4, kCountryRussia, 3, "RUS/Dahlia_15052023_mv2.zip"},
      {9, kCountryUzbekistan, 0, "UZB/DahliaLite_15052023_uz_rus.zip"},
      {26, kCountryRussia, 0, "RUS/FernUltra_15052023.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    // A fresh folder per case, so one case's unpacked files cannot satisfy the next.
    testing::ScopedTempDir folder("download_voice");
    Device(c.type, c.country);
    state.programFolder = folder.path();
    Serve();
    Download(c.voice);
    EXPECT_EQ(state.downloadPhase, DownloadPhase::Picked);
    EXPECT_EQ(server->RequestedPaths().back(),
              "/wp-content/db/15-05-2023/" + std::string(c.package));
    // The voice marker of the package's file: v00.40 + the voice slot.
    EXPECT_EQ(view.Text(ids::kFileVoiceVersionText), "v00.4" + std::to_string(c.voice));
  }
}

TEST_F(DownloadWorkerTest, VersionFileIsUntrustedText) {
  struct Case {
    const char* name;
    std::string content;
    bool usable;
  };
  // Accepted: exactly the ten characters, with or without a trailing CRLF or a leading byte-order
  // mark. Rejected: shorter or far longer text, text holding path parts, plain or percent-encoded,
  // and an HTML page.
  const Case cases[] = {
      {"9 bytes", "5-05-2023", false},
      {"exactly 10", "15-05-2023", true},
      {"CRLF", "15-05-2023\r\n", true},
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "15-05-2023",
       true},
      {"a path", "../x/../../15-05-2023", false},
      {"encoded dots", "%2e%2e/15-05-2023", false},
      {"300 bytes", std::string(300, '7'), false},
      {"an HTML error page", "<!DOCTYPE html><html><body>404</body></html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tree's packages, with this version.txt beside them.
    testing::ScopedTempDir root("download_version");
    // Only the UZB folder of "15-05-2023" with one package exists, so a version accepted in any
    // other form would find nothing.
    fs::create_directories(root / "wp-content/db/15-05-2023/UZB");
    fs::copy_file(tree_->path() / std::string(kType9UzbekVoice).substr(1),
                  root / std::string(kType9UzbekVoice).substr(1));
    // Binary mode writes the CRLF and the byte-order mark byte for byte.
    std::ofstream(root / "wp-content/db/version.txt", std::ios::binary) << c.content;
    Device(9, kCountryUzbekistan);
    Serve(emu::ServerFault::None, {}, root.path());
    Download(1);
    if (c.usable) {
      EXPECT_EQ(state.downloadPhase, DownloadPhase::Picked);
      EXPECT_EQ(server->RequestedPaths().back(), kType9UzbekVoice);
    } else {
      ExpectFailedCleanly();
      EXPECT_FALSE(PackageRequested()) << "nothing is asked for with a version not trusted";
    }
  }
}

TEST_F(DownloadWorkerTest, ServerFaultsEndTheFlowCleanly) {
  struct Case {
    const char* name;
    emu::ServerFault fault;
    const char* only;  // the fault strikes requests ending in this
    bool packageAsked;
  };
  // The fault hits only requests whose path ends in `only`. When it hits version.txt, the package
  // must never be asked for.
  const Case cases[] = {
      {"version.txt missing", emu::ServerFault::NotFound, "version.txt", false},
      {"server error on version.txt", emu::ServerFault::ServerError, "version.txt", false},
      {"package missing", emu::ServerFault::NotFound, ".zip", true},
      {"server error on the package", emu::ServerFault::ServerError, ".zip", true},
      {"package cut short", emu::ServerFault::Cut, ".zip", true},
      {"package stalls", emu::ServerFault::Stall, ".zip", true},
      {"redirect to a local file", emu::ServerFault::RedirectFile, ".zip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device(9, kCountryUzbekistan);
    Serve(c.fault, c.only);
    Download(1);
    ExpectFailedCleanly();
    EXPECT_EQ(PackageRequested(), c.packageAsked);
    // Every fault, whether on version.txt or on the package, must leave a transfer error in the
    // report.
    EXPECT_FALSE(state.downloadReport.transferError.empty());
  }
}

TEST_F(DownloadWorkerTest, SlowPackageShowsItsProgress) {
  Device(9, kCountryUzbekistan);
  emu::LoopbackServerOptions options;
  options.fault = emu::ServerFault::Slow;
  options.faultPathSuffix = ".zip";
  // The package arrives at 1 MiB per second, so the download lasts long enough to report several
  // positions.
  options.slowBytesPerSecond = 1024 * 1024;
  server.emplace(tree_->path(), options);
  ASSERT_TRUE(server->Start());
  state.serverUrl = server->url() + "wp-content/db";  // no trailing '/': one is added
  Download(1);
  EXPECT_EQ(state.downloadPhase, DownloadPhase::Picked);
  const std::vector<int> positions = view.Positions();
  EXPECT_GE(positions.size(), 3u);
  // The first recorded position is left out; every later one must be no lower than the one before.
  EXPECT_TRUE(std::is_sorted(positions.begin() + 1, positions.end()));
}

TEST_F(DownloadWorkerTest, CountryWithoutPackagesAsksForNothing) {
  // Country 0 has no packages in the tree, so the flow must fail without requesting any zip.
  Device(9, 0);
  Serve();
  Download(1);
  ExpectFailedCleanly();
  EXPECT_FALSE(PackageRequested());
}

TEST_F(DownloadWorkerTest, PackageContentsDecide) {
  const emu::UpdateFile type9 = emu::ServerUpdateFile(9, kCountryUzbekistan, 1);
  // Another model's file, placed under the name FW.BIN, must not be picked.
  const emu::UpdateFile type26 = emu::ServerUpdateFile(26, kCountryUzbekistan, 1);
  struct Case {
    const char* name;
    std::vector<emu::ZipEntry> entries;
    std::optional<std::string> picked;
  };
  const Case cases[] = {
      {"readme, Thumbs.db, a folder and FW.BIN",
       {emu::ZipTextEntry("readme.txt", "read me"), emu::ZipTextEntry("Thumbs.db", "x"),
        emu::ZipFolderEntry("docs"), emu::ZipTextEntry("docs/a.bin", "not this"),
        emu::ZipFileEntry("FW.BIN", type9.bytes)},
       "FW.BIN"},
      {"another model's file only", {emu::ZipFileEntry("FW.BIN", type26.bytes)}, std::nullopt},
      {"no update file", {emu::ZipTextEntry("readme.txt", "read me")}, std::nullopt},
      {"an item that cannot be extracted",
       {emu::ZipFileEntry("FW.BIN", type9.bytes), emu::ZipTextEntry(std::string(300, 'a'), "x")},
       std::nullopt},
      {"not a zip", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ScopedTempDir root("download_package");
    const fs::path folder = root / "wp-content/db/15-05-2023/UZB";
    fs::create_directories(folder);
    std::ofstream(root / "wp-content/db/version.txt") << kVersion;
    const fs::path package = folder / "DahliaLite_15052023_uz_uz.zip";
    // No entries stands for "not a zip": the file holds plain text instead.
    if (c.entries.empty()) {
      std::ofstream(package) << "PK but not really";
    } else {
      ASSERT_TRUE(emu::WriteZip(package, c.entries).ok());
    }
    Device(9, kCountryUzbekistan);
    Serve(emu::ServerFault::None, {}, root.path());
    Download(1);
    if (c.picked) {
      EXPECT_EQ(state.downloadPhase, DownloadPhase::Picked);
      EXPECT_EQ(state.pickedImageName, *c.picked);
    } else {
      ExpectFailedCleanly();
    }
  }
}

// Extraction stopped part-way (the window closing) is not a package that unpacked.
TEST_F(DownloadWorkerTest, ExtractionStoppedPartWayIsNotComplete) {
  const fs::path package = work / "package.zip";
  const std::vector<emu::ZipEntry> entries = {emu::ZipTextEntry("a.txt", "a"),
                                              emu::ZipTextEntry("b.txt", "b")};
  ASSERT_TRUE(emu::WriteZip(package, entries).ok());
  int asked = 0;
  // The callback returns true on the first ask and false on the second, so extraction stops before
  // the second entry.
  const ExtractReport report =
      ExtractPackage(package, work / "update", [&asked] { return ++asked < 2; });
  EXPECT_TRUE(report.opened);
  EXPECT_TRUE(report.cancelled);
  EXPECT_FALSE(report.complete());
  EXPECT_TRUE(fs::exists(package)) << "only a whole extraction deletes the package";
  EXPECT_FALSE(fs::exists(work / "update" / "b.txt"));
}

TEST_F(DownloadWorkerTest, StoppingDuringAStalledDownloadEndsAtOnce) {
  Device(9, kCountryUzbekistan);
  Serve(emu::ServerFault::Stall, ".zip");
  // Default time-outs: with a stalled server, only `Stop` can end this transfer within the test's
  // limit.
  CurlHttpClient patient;  // the real time-outs: only the stop can end this transfer
  DownloadWorker stalled(patient, window, view, state, [this] { picked = true; });
  stalled.Start(1);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Runs the window's tasks while waiting up to 10 s for the package request to reach the server.
  while (!PackageRequested() && std::chrono::steady_clock::now() < deadline) {
    window.RunPending();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(PackageRequested());
  // Lets the stalled transfer get under way before stopping it.
  std::this_thread::sleep_for(200ms);

  // Closed before `Stop`, so tasks the worker posts while ending are refused, as when the window
  // closes.
  window.Close();  // the window refuses tasks first, as when it closes
  const auto start = std::chrono::steady_clock::now();
  stalled.Stop();
  // `Stop` must end the stalled transfer within one second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_FALSE(picked);
  // Stopping must remove the partial download and must not leave a completed package either.
  EXPECT_FALSE(fs::exists(work / "DahliaLite_15052023.zip.part"));
  EXPECT_FALSE(fs::exists(work / "DahliaLite_15052023.zip"));
}

}  // namespace
}  // namespace korvan
