// The detection on simulated devices, asserted on what the window shows (the recorded View),
// the state handed to the window thread, the working copies and the command traffic.
#include "app/detection_worker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/control_ids.h"
#include "app/detected_copies.h"
#include "app/history_log.h"
#include "device/model_catalogue.h"
#include "device/version_record.h"
#include "emulator/device_presets.h"
#include "flash/firmware_build_table.h"
#include "flash/version_extraction.h"
#include "tests/flash/copy_fixtures.h"
#include "tests/support/detection_run.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using testing::DetectionRun;

// Every test attaches its device at this drive, and the detection is expected to report it back as
// DetectedDrive.
constexpr int kDrive = 2;
// The text the window shows for any value the detection could not read; it also ends up on the
// status bar when a copy has gaps.
constexpr const char* kError = "Ошибка соединения!!";
// Twelve spaces: what the aux version field holds whenever there is no second version to show.
constexpr const char* kBlank = "            ";

// Builds a device from the preset's images and records only its command blocks, so tests can count
// reads afterwards. It returns the device so a test can poke memory or plant faults before the
// run.
std::shared_ptr<emu::SimulatedDevice> Attach(DetectionRun& run, const emu::PresetOptions& preset) {
  auto device = emu::MakeSimulatedDevice(emu::MakePresetImages(preset));
  device->SetRecordMode(emu::RecordMode::CdbOnly);
  run.host.Attach(kDrive, device);
  return device;
}

emu::PresetOptions Preset(uint8_t rawType) {
  emu::PresetOptions preset;
  preset.rawType = rawType;
  return preset;
}

// Counts the recorded read commands aimed at one memory. Byte 0 is the opcode and byte 1 is the
// selector, so controller and data flash reads are counted apart.
size_t CountReads(const emu::SimulatedDevice& device, MemorySelector selector) {
  size_t count = 0;
  for (const Cdb& cdb : device.RecordedCdbs()) {
    // The comparison adds 1 for a match and 0 otherwise.
    count += cdb[0] == kOpReadUnit && cdb[1] == static_cast<uint8_t>(selector);
  }
  return count;
}

// Which copies each model gets, and how many units each copy reads.
TEST(DetectionWorkerTest, CopiesAndExtractionByType) {
  struct Case {
    uint8_t raw;
    int8_t type;
    bool controllerCopy;
    bool flashCopy;
  };
  // Each row is raw type, resulting type code, and whether each copy is made. Raw 0x85 comes out
  // as type 5 because its top bit is a flag. Raw 0 comes out as type 4. Types 7, 12 and 28 get no
  // copies at all.
  const Case cases[] = {
      {1, 1, true, false},  {2, 2, true, true},     {3, 3, true, true},     {4, 4, true, true},
      {5, 5, true, true},   {6, 6, true, true},     {8, 8, true, true},     {9, 9, true, true},
      {16, 16, true, true}, {17, 17, true, true},   {18, 18, true, true},   {19, 19, true, true},
      {20, 20, true, true}, {21, 21, true, true},   {22, 22, true, true},   {23, 23, true, true},
      {24, 24, true, true}, {25, 25, true, true},   {26, 26, true, true},   {27, 27, true, true},
      {7, 7, false, false}, {12, 12, false, false}, {28, 28, false, false}, {0x85, 5, true, true},
      {0, 4, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("raw type " + std::to_string(c.raw));
    DetectionRun run;
    auto device = Attach(run, Preset(c.raw));
    ASSERT_TRUE(run.Run());

    EXPECT_EQ(run.state.deviceInfo.typeCode, c.type);
    EXPECT_TRUE(run.state.DevicePresent);
    EXPECT_EQ(run.state.DetectedDrive, kDrive);
    // A copy reads its whole memory one unit per command. The expected read count is the model's
    // length divided by kUnitSize, and it is zero when the model gets no copy.
    const size_t controllerUnits = ModelCatalogue::FwReadLength(c.type) / kUnitSize;
    const size_t flashUnits = ModelCatalogue::FlashSize(c.type) / kUnitSize;
    EXPECT_EQ(CountReads(*device, MemorySelector::Controller),
              c.controllerCopy ? controllerUnits : 0);
    EXPECT_EQ(CountReads(*device, MemorySelector::DataFlash), c.flashCopy ? flashUnits : 0);
    EXPECT_EQ(fs::exists(run.folder / "TempFwData.bin"), c.controllerCopy);
    EXPECT_EQ(fs::exists(run.folder / "TempImageData.bin"), c.flashCopy);
    if (c.controllerCopy) {
      EXPECT_EQ(fs::file_size(run.folder / "TempFwData.bin"), controllerUnits * kUnitSize);
      EXPECT_EQ(run.state.FwReadPath, run.folder / "TempFwData.bin");
    }
    if (c.flashCopy) {
      EXPECT_EQ(fs::file_size(run.folder / "TempImageData.bin"), flashUnits * kUnitSize);
      EXPECT_EQ(run.state.FlashReadPath, run.folder / "TempImageData.bin");
    }
    if (c.controllerCopy) {
      // What the window ends up holding equals what the device was built to carry.
      DeviceInfo expected = emu::PresetDeviceInfo(Preset(c.raw));
      // Only types 1 to 8 are expected to be flagged as the old models.
      expected.legacyModel = c.type >= 1 && c.type <= 8;
      // The package country starts as the device's own (Russia for the old models, which
      // carry none), the large models' always Russia.
      const uint8_t own = expected.legacyModel ? kCountryRussia : expected.country;
      // Worked case: type 19 with country 109 is below 25 and is neither accepted country, so the
      // package country is expected to be 0. A large model keeps its own country.
      expected.packageCountry =
          c.type >= 25 || own == kCountryRussia || own == kCountryUzbekistan ? own : 0;
      EXPECT_EQ(run.state.deviceInfo, expected);
    }
    EXPECT_EQ(run.view.Status().text, "готов");
    EXPECT_EQ(run.view.Status().position, 0);
    // After the run all four slots must read -1: a copy that kept its claim would block later
    // operations on the drive.
    EXPECT_EQ(run.slots.Snapshot(), (std::array<int32_t, 4>{-1, -1, -1, -1}))
        << "every copy frees its slot";
  }
}

TEST(DetectionWorkerTest, WhatTheWindowShows) {
  struct Case {
    const char* name;
    emu::PresetOptions preset;
    bool serviceMode;
    const char* model;
    const char* firmware;
    const char* voice;
    const char* database;
    const char* aux;
    bool downloadEnabled;
    size_t voiceItems;
    bool radiosShown;
  };
  // Starts from the plain preset of a raw type and lets a case change single fields, such as the
  // country or a build-table row.
  auto with = [](uint8_t raw, auto change) {
    emu::PresetOptions preset = Preset(raw);
    change(preset);
    return preset;
  };
  auto same = [](emu::PresetOptions&) {};
  const Case cases[] = {
      {"type 4", Preset(4), false, "DAHLIA_Russia", "v02.15", "v00.31", "v1.2 240517", kBlank, true,
       4, true},
      {"flag bit of the type byte", Preset(0x85), false, "DAHLIA_MAX_Russia", "v02.15", "v00.31",
       "v1.2 240517", kBlank, true, 2, true},
      {"old hardware", Preset(0), false, "DAHLIA - Обнаружено устройство старого типа!!", "v02.15",
       "v00.31", "v1.2 240517", kBlank, true, 4, true},
      {"Uzbekistan", with(9, [](auto& p) { p.country = 12; }), false, "DAHLIA_LITE_Uzbekistan",
       "v02.15", "v00.31", "v1.2 240517", kBlank, true, 2, true},
      {"third country", with(19, [](auto& p) { p.country = 109; }), false, "FERN_ONE", "v02.15",
       "v00.31", "v1.2 240517", kBlank, true, 4, true},
      {"type 1: firmware only",
       with(1,
            [](auto& p) {
              // These firmware digits are expected to show as "v01.73".
              p.firmware = {0, 1, 7, 3};
            }),
       false, "ASTER_Russia", "v01.73", kError, kError, kBlank, false, 0, true},
      {"type 2 voice needs its table", Preset(2), false, "BRIAR_Russia", "v02.15", kError, kError,
       kBlank, false, 0, true},
      {"type 3 voice falls back to its first bytes", Preset(3), false, "CEDAR_Russia", "v02.15",
       "v00.31", "v1.2 240517", kBlank, true, 4, true},
      {"type 3 voice from the table", with(3, [](auto& p) { p.voiceBuildRow = 13; }), false,
       "CEDAR_Russia", "v02.15", "v00.33", "v1.2 240517", kBlank, true, 4, true},
      {"type 3 firmware from the table", with(3, [](auto& p) { p.firmwareBuildRow = 3; }), false,
       "CEDAR", "v02.10", "v00.31", "v1.2 240517", kBlank, true, 4, true},
      {"type 8 hides its second version", Preset(8), false, "OldHardware_DAHLIA_LITE", "v02.15",
       "v00.31", "v1.2 240517", kBlank, true, 4, true},
      {"type 8 in service mode", with(8, same), true, "OldHardware_DAHLIA_LITE", "v02.15", "v00.31",
       "v1.2 240517", "v01.73", true, 4, true},
      {"service mode shows nothing more on other types", Preset(9), true, "DAHLIA_LITE_Russia",
       "v02.15", "v00.31", "v1.2 240517", kBlank, true, 4, true},
      {"large model",
       with(26, [](auto& p) { p.database = {'3', '7', '2', '5', '1', '2', '0', '9'}; }), false,
       "FERN_ULTRA_Russia", "v02.15", "v00.31", "v3.7 251209", kBlank, true, 1, false},
      {"type 7 has no entries", Preset(7), false, "", kError, kError, kError, kBlank, true, 0,
       true},
      {"type 28 is unknown", Preset(28), false, "", kError, kError, kError, kBlank, true, 0, true},
  };
  // A fresh run per case, so no state or view text carries over from the previous model.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetectionRun run;
    Attach(run, c.preset);
    ASSERT_TRUE(run.Run(0, c.serviceMode));
    const RecordingView& view = run.view;
    EXPECT_EQ(view.Text(ids::kModelText), c.model);
    EXPECT_EQ(view.Text(ids::kFwVersionText), c.firmware);
    EXPECT_EQ(view.Text(ids::kVoiceVersionText), c.voice);
    EXPECT_EQ(view.Text(ids::kDbVersionText), c.database);
    EXPECT_EQ(view.Text(ids::kAuxVersionText), c.aux);
    EXPECT_EQ(view.Control(ids::kDownloadButton).enabled, c.downloadEnabled);
    EXPECT_EQ(view.VoiceItems().size(), c.voiceItems);
    // The voice list is usable only with items and with download on. Type 7 has download on but no
    // items, so its list stays disabled.
    EXPECT_EQ(view.Control(ids::kVoiceCombo).enabled, c.voiceItems > 0 && c.downloadEnabled);
    EXPECT_TRUE(view.Control(ids::kMenuSettingsButton).enabled);
    EXPECT_TRUE(view.Control(ids::kFileSourceRadio).enabled);
    EXPECT_EQ(view.Control(ids::kRussiaRadio).shown, c.radiosShown);
    EXPECT_EQ(view.Control(ids::kUzbekistanRadio).shown, c.radiosShown);
    EXPECT_EQ(view.Status().text, "готов");
  }
}

TEST(DetectionWorkerTest, StepsReachTheWindowInOrder) {
  DetectionRun run;
  Attach(run, Preset(26));
  // The calls made while the run was set up are skipped, so only what the detection itself posts
  // is compared.
  const size_t initCalls = run.view.Calls().size();
  ASSERT_TRUE(run.Run());
  std::vector<std::string> calls;
  for (size_t i = initCalls; i < run.view.Calls().size(); ++i) {
    const std::string& call = run.view.Calls()[i];
    // Progress posts are left out here and checked on their own below.
    if (call.rfind("position ", 0) != 0) {
      calls.push_back(call);
    }
  }
  const std::vector<std::string> expected{
      "status Поиск может занять 1-2мин.. Пжл, подождите!",
      "showtext 1",
      "colours",
      "enable 1017 0",
      "show 1088 0",
      "show 1093 0",
      "voices 1",
      "status Проверка версии ПО..",
      "status готов",
      "text 1024 FERN_ULTRA_Russia",
      "text 1025 v02.15",
      "text 1027 v00.31",
      "text 1026 v1.2 240517",
      "enable 1007 1",
      "enable 1065 1",
      "voices 1",
      "status готов",
      "enable 1020 1",
      "enable 1017 1",
  };
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(run.state.deviceInfo.packageCountry, 3);

  // Progress: one post per shown percent of the 16 MiB copy, then back to 0.
  const std::vector<int> positions = run.view.Positions(initCalls);
  // One leading post (index 0, not checked), then one per percent from 0 to 100, then the reset to
  // 0. That gives 1 + 101 + 1 = 103 posts.
  ASSERT_EQ(positions.size(), 1 + 101 + 1u);
  for (int i = 0; i <= 100; ++i) {
    EXPECT_EQ(positions[static_cast<size_t>(i) + 1], i);
  }
  EXPECT_EQ(positions.back(), 0);
}

TEST(DetectionWorkerTest, Type8NoticeBlocksTheWorkerUntilClosed) {
  DetectionRun run;
  Attach(run, Preset(8));
  ASSERT_TRUE(run.Run());
  ASSERT_EQ(run.view.Messages().size(), 1u);
  EXPECT_EQ(run.view.Messages()[0].text,
            "          Внимание!\nВаше устройство совместимо\nс прошивкой v01.73 и ниже.\n"
            "Обновится только база данных.");
  EXPECT_EQ(run.view.Messages()[0].icon, MessageIcon::Information);
  // The notice is the last step before the worker parks.
  EXPECT_EQ(run.view.Calls().back().rfind("message ", 0), 0u);
}

// Version records: the data flash's record counts only while the firmware left the country
// unknown, for an accepted country and the device's own type.
TEST(DetectionWorkerTest, DataFlashVersionRecordRule) {
  struct Case {
    const char* name;
    uint8_t raw;
    bool breakFirmwareRecord;
    VersionRecordBytes flashRecord;
    const char* firmware;
    const char* model;
  };
  const VersionDigits digits{0, 9, 4, 1};
  // Each case either zeroes the firmware's record or leaves it, then plants a data flash record of
  // a given country and type. The expected text shows whether the flash record was used.
  const Case cases[] = {
      {"used when the firmware has none", 9, true, EncodeVersionRecord(12, 9, digits), "v09.41",
       "DAHLIA_LITE_Uzbekistan"},
      {"flag bit in its type", 9, true, EncodeVersionRecord(3, 9 | 0x80, digits), "v09.41",
       "DAHLIA_LITE_Russia"},
      {"another type", 9, true, EncodeVersionRecord(3, 16, digits), kError, "DAHLIA_LITE"},
      {"country already known", 9, false, EncodeVersionRecord(12, 9, digits), "v02.15",
       "DAHLIA_LITE_Russia"},
      {"large model reads 0xFFD000", 25, true, EncodeVersionRecord(3, 25, digits), "v09.41",
       "GORSE_PLUS_AIR_Russia"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetectionRun run;
    auto device = Attach(run, Preset(c.raw));
    // Drops the flag bit the same way the detection does: 0x85 & 0x7F is 5.
    const auto type = static_cast<int8_t>(c.raw & 0x7F);
    // Eight zero bytes over the firmware's record leave the firmware with no country, which is the
    // only time the flash record is consulted.
    if (c.breakFirmwareRecord) {
      const std::vector<uint8_t> zeros(8, 0);
      ASSERT_TRUE(device->Poke(
          MemorySelector::Controller,
          kControllerBase + ModelCatalogue::ControllerVersionRecordOffset(type), zeros));
    }
    // The flash record is always planted, so the "country already known" case proves it is ignored
    // once the firmware's own record gives a country.
    ASSERT_TRUE(device->Poke(MemorySelector::DataFlash,
                             ModelCatalogue::FlashVersionRecordAddress(type), c.flashRecord));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.view.Text(ids::kFwVersionText), c.firmware);
    EXPECT_EQ(run.view.Text(ids::kModelText), c.model);
  }
}

TEST(DetectionWorkerTest, SmallFlashHasNoRecordToRead) {
  // Types 2-4 keep 2 or 5 MiB of data flash: the copy ends before 0x7FD000.
  DetectionRun run;
  auto device = Attach(run, Preset(4));
  const std::vector<uint8_t> zeros(8, 0);
  // This is the offset where the build-table test places the type 4 firmware record. Zeroing it
  // leaves no country and no version, and the short flash copy has no record to fall back on.
  ASSERT_TRUE(device->Poke(MemorySelector::Controller, kControllerBase + 0x1FEF0, zeros));
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.view.Text(ids::kFwVersionText), kError);
  // With no country found, the model name shows without a country suffix.
  EXPECT_EQ(run.view.Text(ids::kModelText), "DAHLIA");
}

TEST(DetectionWorkerTest, FirmwareBuildTableCases) {
  // Country 12, type 4, digits 0,2,4,3. It is expected to show as "v02.43" with the Uzbekistan
  // suffix when no table row matches.
  const VersionRecordBytes record = EncodeVersionRecord(12, 4, {0, 2, 4, 3});
  struct Case {
    const char* name;
    std::vector<size_t> rows;  // T4 rows the controller copy matches
    const char* firmware;
    uint8_t layoutVariant;
    const char* model;
  };
  const Case cases[] = {
      {"one row", {5}, "v02.10", 0, "DAHLIA"},
      {"two rows: ambiguous, the record is not consulted", {1, 4}, kError, 0xFF, "DAHLIA"},
      {"no row: the record", {}, "v02.43", 2, "DAHLIA_Uzbekistan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DetectionRun run;
    auto device = Attach(run, Preset(4));
    // Builds a 0x20000-byte controller image that matches exactly the listed T4 rows and carries
    // the record at 0x1FEF0. Two matching rows leave the firmware undecided: layout variant 0xFF
    // and the error text.
    const auto controller =
        testing::CopyMatchingRows(0x20000, BuildTableT4(), c.rows,
                                  {{0x1FEF0, std::vector<uint8_t>(record.begin(), record.end())}});
    ASSERT_TRUE(device->Poke(MemorySelector::Controller, kControllerBase, controller));
    ASSERT_TRUE(run.Run());
    EXPECT_EQ(run.view.Text(ids::kFwVersionText), c.firmware);
    EXPECT_EQ(run.state.deviceInfo.layoutVariant, c.layoutVariant);
    EXPECT_EQ(run.view.Text(ids::kModelText), c.model);
  }
}

TEST(DetectionWorkerTest, ScanSkipsClaimedDrivesAndKeepsSearching) {
  DetectionRun run;
  run.host.Attach(1, emu::MakeSimulatedDevice(emu::MakePresetImages(Preset(9))));
  Attach(run, Preset(26));  // drive 2
  // Neither drive can be opened yet, so the worker keeps searching.
  run.host.SetAccessDenied(1, true);
  run.host.SetAccessDenied(2, true);
  // A one-millisecond pause between scans makes the search repeat quickly.
  DetectionWorker worker(run.host, run.slots, run.window, run.view, run.state,
                         DetectionOptions{std::chrono::milliseconds(1), 0});
  worker.Start();
  ASSERT_TRUE(
      run.window.RunUntil([&] { return run.state.detectionPhase == DetectionPhase::Searching; },
                          std::chrono::seconds(10)));
  // Another operation now holds drive 1: the scan passes it by and finds drive 2.
  run.slots.Claim(1);
  run.host.SetAccessDenied(1, false);
  run.host.SetAccessDenied(2, false);
  ASSERT_TRUE(run.window.RunUntil([&] { return run.state.detectionPhase == DetectionPhase::Ready; },
                                  std::chrono::seconds(60)));
  worker.Stop();
  EXPECT_EQ(run.state.DetectedDrive, 2);
  EXPECT_EQ(run.state.deviceInfo.typeCode, 26);
  // The claim on drive 1 is still found at slot 0: the detection neither took it over nor released
  // it.
  EXPECT_EQ(run.slots.Find(1), 0) << "the other operation keeps its slot";
}

TEST(DetectionWorkerTest, NoDeviceKeepsTheSearchTextAndStopsPromptly) {
  DetectionRun run;
  ASSERT_TRUE(run.Run(3));
  EXPECT_EQ(run.state.detectionPhase, DetectionPhase::NotFound);
  EXPECT_EQ(run.view.Status().text, "Поиск может занять 1-2мин.. Пжл, подождите!");
  // With no device found, choosing a file source stays disabled.
  EXPECT_FALSE(run.view.Control(ids::kFileSourceRadio).enabled);
  EXPECT_FALSE(run.state.DevicePresent);

  // An endless search (one-second pauses) ends as soon as the program closes.
  DetectionRun endless;
  // Default options here, which the comment above gives as one-second pauses between scans.
  DetectionWorker worker(endless.host, endless.slots, endless.window, endless.view, endless.state);
  worker.Start();
  ASSERT_TRUE(endless.window.RunUntil(
      [&] { return endless.state.detectionPhase == DetectionPhase::Searching; },
      std::chrono::seconds(10)));
  // If Stop waited out the pause or never woke the worker, this join would hang the test instead
  // of failing an assertion.
  worker.Stop();  // returns without waiting out the pause (no timing asserted: joins or hangs)
  SUCCEED();
}

// A unit the copy could not read is 0xFF there, never the bytes the buffer held before: the
// version read from it shows as unread. The device is then not shown ready, and the state and
// the history line say what the copies lack. A later detection (the device plugged in again)
// starts that record afresh.
TEST(DetectionWorkerTest, AFailedReadLeavesAGapAndNoReadyDevice) {
  // A clean run on the same preset locates the data flash unit that holds the database text, so
  // the fault can be planted exactly there.
  uint32_t dbUnit = 0;
  {
    DetectionRun clean;
    Attach(clean, Preset(4));
    ASSERT_TRUE(clean.Run());
    EXPECT_TRUE(clean.state.copyGaps.complete());
    dbUnit = UnitNumber(ModelCatalogue::DbFlashOffset(0, clean.state.deviceInfo, {}) +
                        kDatabaseTextOffset);
  }
  DetectionRun run;
  auto device = Attach(run, Preset(4));
  // The unit read before it holds text, which a stale buffer would show as a version.
  ASSERT_TRUE(device->Poke(MemorySelector::DataFlash, uint64_t{dbUnit - 1} * kUnitSize,
                           std::vector<uint8_t>(kUnitSize, '7')));
  // Only this one read fails; the firmware copy and every other flash unit read normally.
  device->StrikeAt(kOpReadUnit, MemorySelector::DataFlash, dbUnit, emu::FaultPlan::Strike::Fail);
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(run.view.Text(ids::kDbVersionText), kError);
  EXPECT_EQ(run.view.Text(ids::kFwVersionText), "v02.15") << "the rest was read";
  EXPECT_EQ(run.view.Status().text, kError);
  EXPECT_TRUE(run.state.copyGaps.controller.complete());
  // One failed unit, with its first failure recorded at the unit's byte address in data flash.
  EXPECT_EQ(run.state.copyGaps.dataFlash, (CopyGaps{1, dbUnit * kUnitSize, {}}));
  std::ifstream copy(run.state.FlashReadPath, std::ios::binary);
  copy.seekg(static_cast<std::streamoff>(dbUnit) * kUnitSize);
  std::vector<char> unit(kUnitSize);
  copy.read(unit.data(), kUnitSize);
  // The failed unit is stored as 0xFF throughout, not as the '7' bytes read just before it.
  EXPECT_EQ(unit, std::vector<char>(kUnitSize, '\xFF'));
  const HistoryRead history = ReadHistory(run.folder.path(), 0);
  ASSERT_EQ(history.entries.size(), 1u);
  // The history entry's error is the same text the gaps produce, and it must not be empty.
  EXPECT_EQ(history.entries[0].error, IncompleteCopiesText(run.state.copyGaps));
  EXPECT_NE(history.entries[0].error, "");

  // Clearing the faults and resetting the phase to Idle lets Run detect again, as on a fresh
  // plug-in. The gap record must then start empty.
  device->ClearFaults();
  run.state.detectionPhase = DetectionPhase::Idle;
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(run.state.copyGaps.complete());
  EXPECT_EQ(run.view.Status().text, "готов");
  EXPECT_EQ(run.view.Text(ids::kDbVersionText), "v1.2 240517");
}

TEST(DetectionWorkerTest, StopDuringACopyLeavesTheWindowAlone) {
  DetectionRun run;
  auto device = Attach(run, Preset(26));
  // A 200-microsecond delay per command makes the copy slow enough that the test can stop it
  // part-way through.
  device->SetCommandDelay(std::chrono::microseconds(200));
  DetectionWorker worker(run.host, run.slots, run.window, run.view, run.state,
                         DetectionOptions{std::chrono::milliseconds(1), 0});
  worker.Start();
  ASSERT_TRUE(
      run.window.RunUntil([&] { return run.state.detectionPhase == DetectionPhase::Reading; },
                          std::chrono::seconds(10)));
  worker.Stop();
  const uint64_t commandsAtStop = device->CommandCount();
  // Runs whatever the worker posted before it stopped. None of it may mark the device ready or set
  // the status text.
  run.window.RunPending();
  EXPECT_NE(run.state.detectionPhase, DetectionPhase::Ready);
  EXPECT_NE(run.view.Status().text, "готов");
  // Fewer commands than the units of a 1 MiB and a 16 MiB copy together, so the copy did not run
  // to its end.
  EXPECT_LT(commandsAtStop, (0x100000 + 0x1000000) / kUnitSize) << "the copy ended early";
  // After a short wait the command count must not have moved, so no command is sent once Stop has
  // returned.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(device->CommandCount(), commandsAtStop) << "nothing is sent after the stop";
}

}  // namespace
}  // namespace korvan
