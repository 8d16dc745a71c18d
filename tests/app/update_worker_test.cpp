// Full uploads on simulated devices: the detection's copies, an update file built from a
// preset, the Upload command and the update worker; asserted on the device's memories, the
// command traffic and what the window shows.
#include "app/update_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "app/control_ids.h"
#include "app/upload_command.h"
#include "device/model_catalogue.h"
#include "emulator/update_file_builder.h"
#include "tests/support/detection_run.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
namespace catalogue = ModelCatalogue;

// Slot passed to host.Attach for every simulated device in these tests.
constexpr int kDrive = 2;
// Text a result cell shows once its component was written; compared against all three result
// cells.
constexpr const char* kUpdated = "Обновлено";

// Detection is run on construction, the state an Open would leave is filled in by hand, and the
// recording is cleared, so the helpers below see only traffic from Upload.
struct UploadRun : testing::DetectionRun {
  std::shared_ptr<emu::SimulatedDevice> device;
  emu::UpdateFile file;
  fs::path filePath;
  bool started = false;

  // Detects a device made from `devicePreset`, then chooses an update file made from `update`.
  UploadRun(const emu::PresetOptions& devicePreset, const emu::UpdateFileOptions& update) {
    device = emu::MakeSimulatedDevice(emu::MakePresetImages(devicePreset));
    // Only command blocks are recorded; FirstWrite and WritesBelow read the opcode, selector and
    // unit out of them.
    device->SetRecordMode(emu::RecordMode::CdbOnly);
    host.Attach(kDrive, device);
    // EXPECT rather than ASSERT, because a constructor cannot return from the test.
    EXPECT_TRUE(Run());
    file = emu::MakeUpdateFile(update);
    filePath = emu::WriteUpdateFile(folder.path(), file).value();
    // What a successful Open leaves behind.
    state.UpdateFilePath = filePath;
    state.filePathText = filePath.string();
    state.UpdateFileReady = true;
    state.updateFileInfo.fileAccepted = true;
    // The four version bytes of firmware and voice come from the options, so the worker compares
    // the device against the versions the file is said to carry.
    for (size_t i = 0; i < 4; ++i) {
      state.updateFileInfo.fileFwVersion[i] = update.contents.firmware[i];
      state.updateFileInfo.fileVoiceVersion[i] = update.contents.voice[i];
    }
    state.updateFileInfo.fileCountry = update.contents.country;
    // Without this, detection's commands would count in FirstWrite, WritesBelow and the rewrite
    // count of ReadBackFaults.
    device->ClearRecording();
  }

  // The Upload command and the whole run, until the worker gives the window back or parks.
  void Upload() {
    // A new worker each call, but the same state, view and device, so a second Upload sees what
    // the first one left.
    UpdateWorker worker(host, slots, window, view, state);
    // false means the command refused to start; nothing is then waited for.
    started = UploadCommand(view, state, worker);
    if (started) {
      // Pumps the window's queue until the phase is Finished or Parked, failing the EXPECT after
      // 120 seconds.
      EXPECT_TRUE(window.RunUntil(
          [this] {
            return state.updatePhase == UpdatePhase::Finished ||
                   state.updatePhase == UpdatePhase::Parked;
          },
          std::chrono::seconds(120)));
    }
    // The worker is stopped, then pending window work is run, so whatever it posted before ending
    // reaches the view before the test asserts.
    worker.Stop();
    window.RunPending();
  }

  // Bytes of the update file from offset, with 0xFF past its end; e.g. 8 bytes asked 3 before the
  // end give 3 file bytes, then five 0xFF.
  std::vector<uint8_t> FileBytes(uint32_t offset, uint32_t length) const {
    std::vector<uint8_t> bytes(length, 0xFF);
    for (uint32_t i = 0; i < length && offset + i < file.bytes.size(); ++i) {
      bytes[i] = file.bytes[offset + i];
    }
    return bytes;
  }

  // The first unit written to `selector`, as a byte address.
  std::optional<uint32_t> FirstWrite(MemorySelector selector) const {
    // Scans the recorded commands in order; the first write-unit command whose selector byte
    // matches gives its unit times kUnitSize, and nullopt means no such write was sent.
    for (const Cdb& cdb : device->RecordedCdbs()) {
      if (cdb[0] == kOpWriteUnit && cdb[1] == static_cast<uint8_t>(selector)) {
        return CdbUnit(cdb) * kUnitSize;
      }
    }
    return std::nullopt;
  }
};

// Preset that differs from the default only in its raw type.
emu::PresetOptions Device(uint8_t type) {
  emu::PresetOptions preset;
  preset.rawType = type;
  return preset;
}

emu::UpdateFileOptions NewerFile(uint8_t type) {
  // Update file whose components differ from that preset's, so every component gets written.
  return emu::NewerUpdateFile(Device(type));
}

TEST(UpdateWorkerTest, EveryComponentDiffersAndIsWritten) {
  struct Case {
    uint8_t type;
    uint32_t firmwareStart;
  };
  // firmwareStart is the controller byte address of the first firmware unit written, which varies
  // by model: 0x08003000 for types 4 and 8, 0x08004000 for 24, 0x08010000 for 26.
  const Case cases[] = {{4, 0x08003000}, {8, 0x08003000}, {24, 0x08004000}, {26, 0x08010000}};
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    UploadRun run(Device(c.type), NewerFile(c.type));
    run.Upload();
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.state.updatePhase, UpdatePhase::Finished);
    EXPECT_EQ(run.view.Text(ids::kFwResultText), kUpdated);
    EXPECT_EQ(run.view.Text(ids::kVoiceResultText), kUpdated);
    EXPECT_EQ(run.view.Text(ids::kDbResultText), kUpdated);
    EXPECT_EQ(run.FirstWrite(MemorySelector::Controller), c.firmwareStart);
    ASSERT_FALSE(run.view.Messages().empty());
    EXPECT_EQ(run.view.Messages().back().text.rfind("Прошивка успешно обновлена! \n", 0), 0u);
    EXPECT_TRUE(run.view.Control(ids::kEnd).enabled);
    EXPECT_TRUE(run.view.Control(ids::kMenuSettingsButton).enabled);
    EXPECT_FALSE(run.view.Control(ids::kUploadButton).enabled);

    // The device now holds what the file carries, where the model keeps it.
    const int8_t type = static_cast<int8_t>(c.type);
    // Firmware length is FwEndOffset minus BootLoaderSize; that many bytes from firmwareStart must
    // equal the file's bytes at FwFileOffset.
    const uint32_t fwLength = catalogue::FwEndOffset(type) - catalogue::BootLoaderSize(type);
    EXPECT_EQ(run.device->Peek(MemorySelector::Controller, c.firmwareStart, fwLength),
              run.FileBytes(catalogue::FwFileOffset(type), fwLength));
    const uint32_t voiceLength = NewerFile(c.type).voiceLength;
    EXPECT_EQ(run.device->Peek(MemorySelector::DataFlash, 0, voiceLength),
              run.FileBytes(catalogue::VoiceFileOffset(type), voiceLength));
    UpdateFileInfo fileInfo;
    fileInfo.fileFwVersion = {0, 3, 0, 1};
    DeviceInfo device;
    device.typeCode = type;
    const uint32_t dbAddress = catalogue::DbFlashOffset(1, device, fileInfo);
    const uint32_t dbLength = NewerFile(c.type).databaseLength;
    EXPECT_EQ(run.device->Peek(MemorySelector::DataFlash, dbAddress, dbLength),
              run.FileBytes(catalogue::DbFileOffset(type), dbLength));
    // Only type 8 has its signature checked: the file's signature bytes at 0x800000 must sit at
    // data-flash 0x7FE000, with zeros after them up to 8 units.
    if (c.type == 8) {
      const uint32_t sigLength = NewerFile(c.type).signatureLength;
      auto expected = run.FileBytes(0x800000, sigLength);
      expected.resize(8 * kUnitSize, 0x00);  // the signature region is zero-filled to 8 units
      EXPECT_EQ(run.device->Peek(MemorySelector::DataFlash, 0x7FE000, 8 * kUnitSize), expected);
    }
  }
}

// The file is built from the same preset as the device, so every cell reads Same, no write-unit
// command reaches either memory, no box appears and the progress position stays 0.
TEST(UpdateWorkerTest, AllSameWritesNothing) {
  emu::UpdateFileOptions same;
  same.contents = Device(26);
  UploadRun run(Device(26), same);
  run.Upload();
  EXPECT_EQ(run.view.Text(ids::kFwResultText), "Same");
  EXPECT_EQ(run.view.Text(ids::kVoiceResultText), "Same");
  EXPECT_EQ(run.view.Text(ids::kDbResultText), "Same");
  EXPECT_FALSE(run.FirstWrite(MemorySelector::Controller).has_value());
  EXPECT_FALSE(run.FirstWrite(MemorySelector::DataFlash).has_value());
  EXPECT_TRUE(run.view.Messages().empty());
  EXPECT_EQ(run.view.Status().position, 0);
  EXPECT_TRUE(run.view.Control(ids::kEnd).enabled);
  EXPECT_TRUE(run.view.Control(ids::kMenuSettingsButton).enabled);
  EXPECT_FALSE(run.view.Control(ids::kOpenButton).enabled);
  EXPECT_FALSE(run.view.Control(ids::kServerSourceRadio).enabled);

  // The full sequence runs once per program run: a second Upload only blanks the cells.
  run.state.UpdateFileReady = true;
  run.Upload();
  // The blanked cell holds 14 spaces.
  EXPECT_EQ(run.view.Text(ids::kFwResultText), "              ");
}

TEST(UpdateWorkerTest, NewVoiceCascadesIntoTheDatabase) {
  emu::UpdateFileOptions voiceOnly;
  voiceOnly.contents = Device(26);
  // Only the voice version differs from the device, so the firmware stays Same.
  voiceOnly.contents.voice = {0, 0, 4, 2};
  UploadRun run(Device(26), voiceOnly);
  run.Upload();
  EXPECT_EQ(run.view.Text(ids::kFwResultText), "Same");
  EXPECT_EQ(run.view.Text(ids::kVoiceResultText), kUpdated);
  // The voice step replaced the data-flash copy, so the database compares against 0xFF.
  EXPECT_EQ(run.view.Text(ids::kDbResultText), kUpdated);
  ASSERT_EQ(run.view.Messages().size(), 1u);
  EXPECT_EQ(run.view.Messages()[0].text, "База данных успешно обновлена!");
}

TEST(UpdateWorkerTest, ReadBackFaults) {
  // The second unit of the voice region (data flash unit 1).
  struct Case {
    const char* name;
    // How many reads of that unit return corrupted data: one is cured by a single rewrite, 1000
    // outlast every attempt.
    uint32_t corruptedReads;
    bool parked;
  };
  const Case cases[] = {
      {"one bad read-back is cured by a rewrite", 1, false},
      {"a unit that never reads back equal parks the worker", 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emu::UpdateFileOptions voiceOnly;
    voiceOnly.contents = Device(26);
    voiceOnly.contents.voice = {0, 0, 4, 2};
    UploadRun run(Device(26), voiceOnly);
    // Corrupts reads of data-flash unit 1, the voice region's second unit.
    run.device->CorruptReads(MemorySelector::DataFlash, 1, c.corruptedReads);
    run.Upload();
    EXPECT_EQ(run.state.updatePhase, c.parked ? UpdatePhase::Parked : UpdatePhase::Finished);
    if (c.parked) {
      EXPECT_EQ(run.view.Status().text, "Переподключите USB кабель!!");
      EXPECT_TRUE(run.view.Control(ids::kEnd).enabled) << "the program can still be closed";
      size_t writes = 0;
      for (const Cdb& cdb : run.device->RecordedCdbs()) {
        // Counts write-unit commands for unit 1 without checking the selector byte.
        writes += cdb[0] == kOpWriteUnit && CdbUnit(cdb) == 1;
      }
      // 1 + 16 = 17 writes of unit 1 before the worker parks.
      EXPECT_EQ(writes, 1u + 16u) << "the write and 16 rewrites, then no more";
    } else {
      EXPECT_EQ(run.view.Text(ids::kVoiceResultText), kUpdated);
    }
  }
}

// The writer parks, and the cell says the firmware failed: "Обновляется.." would stay for good.
TEST(UpdateWorkerTest, LinkLostDuringTheFirmwareParks) {
  UploadRun run(Device(24), NewerFile(24));
  // The link is cut after 6 commands of the upload, while the firmware is still being written.
  run.device->DisconnectAfter(6);
  run.Upload();
  EXPECT_EQ(run.state.updatePhase, UpdatePhase::Parked);
  EXPECT_EQ(run.view.Text(ids::kFwResultText), "Oшибка проверить");
  EXPECT_EQ(run.view.Status().text, "Переподключите USB кабель!!");
}

TEST(UpdateWorkerTest, MissingSourceShowsTheOpenErrorAndGoesOn) {
  UploadRun run(Device(26), NewerFile(26));
  // The working copies cannot be written where the state says they are. (With backups on, the
  // missing copy would stop the run before the sequence: BackupTest covers that.)
  run.state.FwReadPath = run.folder / "missing-folder" / "TempFwData.bin";
  // keep = 0 turns backups off, so the sequence starts despite the missing copy.
  run.state.backups.keep = 0;
  run.Upload();
  EXPECT_EQ(run.view.Text(ids::kFwResultText), "Oшибка проверить");
  EXPECT_EQ(run.view.Text(ids::kVoiceResultText), kUpdated) << "the sequence goes on";
  // Calls are logged as text lines; the open-error status and the enable call both have to appear
  // in that log.
  EXPECT_TRUE(std::find(run.view.Calls().begin(), run.view.Calls().end(),
                        "status Ошибка открытия файла!!") != run.view.Calls().end());
  EXPECT_TRUE(std::find(run.view.Calls().begin(), run.view.Calls().end(), "enable 1005 1") !=
              run.view.Calls().end());
}

// True when the exact call text appears in the view's call log.
bool Called(const RecordingView& view, const std::string& call) {
  return std::find(view.Calls().begin(), view.Calls().end(), call) != view.Calls().end();
}

// Units written to `selector` below `end` (a byte address).
size_t WritesBelow(const emu::SimulatedDevice& device, MemorySelector selector, uint64_t end) {
  size_t writes = 0;
  // Unit numbers are widened to 64 bits before multiplying, so the byte address cannot wrap before
  // it is compared with end, which reaches 0x1000000 or kControllerBase + 0x100000.
  for (const Cdb& cdb : device.RecordedCdbs()) {
    writes += cdb[0] == kOpWriteUnit && cdb[1] == static_cast<uint8_t>(selector) &&
              uint64_t{CdbUnit(cdb)} * kUnitSize < end;
  }
  return writes;
}

TEST(UpdateWorkerTest, AComponentWithoutAFreshExtractIsNeverWritten) {
  // The copies hold the whole memories read at detection; when the extract cannot replace
  // them, writing them would put the boot loader where the firmware goes, or report a voice
  // as updated that was never sent.
  struct Case {
    const char* name;
    std::function<void(UploadRun&)> fault;
    MemorySelector untouched;
    uint64_t untouchedBelow;  // no unit written there
    std::vector<int> failedCells;
    std::vector<int> updatedCells;
  };
  const int fw = ids::kFwResultText;
  const int voice = ids::kVoiceResultText;
  const int db = ids::kDbResultText;
  const Case cases[] = {
      {"firmware extract cannot be written",
       [](UploadRun& r) { fs::create_directory(r.folder / "TempFwData.bin.part"); },
       MemorySelector::Controller,
       uint64_t{kControllerBase} + 0x100000,
       {fw},
       {voice, db}},
      {"data-flash extracts cannot be written",
       [](UploadRun& r) { fs::create_directory(r.folder / "TempImageData.bin.part"); },
       MemorySelector::DataFlash,
       0x1000000,
       {voice, db},
       {fw}},
      {"voice length changed after Open runs past the file",
       [](UploadRun& r) {
         // Patches the file after Open, so the state still holds the versions read at Open while
         // the run reads the changed length.
         std::fstream patch(r.filePath, std::ios::binary | std::ios::in | std::ios::out);
         patch.seekp(5);
         // Little-endian: 00 00 10 01 reads as 0x01100000, far past the end of the file.
         const char huge[] = {0x00, 0x00, 0x10, 0x01};  // 0x01100000
         patch.write(huge, 4);
       },
       MemorySelector::DataFlash,
       0x800000,
       {voice},
       {fw, db}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadRun run(Device(26), NewerFile(26));
    c.fault(run);
    run.Upload();
    // Finished, not Parked: a missing extract fails its own components while the rest of the
    // sequence still runs.
    EXPECT_EQ(run.state.updatePhase, UpdatePhase::Finished);
    EXPECT_EQ(WritesBelow(*run.device, c.untouched, c.untouchedBelow), 0u);
    for (const int cell : c.failedCells) {
      EXPECT_EQ(run.view.Text(cell), "Oшибка проверить") << cell;
    }
    for (const int cell : c.updatedCells) {
      EXPECT_EQ(run.view.Text(cell), kUpdated) << cell;
    }
    EXPECT_TRUE(Called(run.view, "status Ошибка открытия файла!!"));
    EXPECT_TRUE(Called(run.view, "enable 1005 1"));
    // updateFailed is set, and the run shows exactly one box, the upload error, with the error
    // icon.
    EXPECT_TRUE(run.state.updateFailed);
    ASSERT_EQ(run.view.Messages().size(), 1u);
    EXPECT_EQ(run.view.Messages()[0].text, "Ошибка обновления! Повторите загрузку.");
    EXPECT_EQ(run.view.Messages()[0].icon, MessageIcon::Error);
  }
}

TEST(UpdateWorkerTest, TheBoxFollowsWhatTheDeviceHolds) {
  struct Case {
    const char* name;
    uint8_t type;
    std::function<void(emu::SimulatedDevice&)> fault;
    const char* firmwareCell;
    const char* message;
  };
  // Type 26: 960 firmware units, each written and read back, then the whole controller memory
  // read back for the verification; its 101st read fails and leaves a unit that differs.
  constexpr uint64_t kFirmwareUnits = (0x100000 - 0x10000) / 1024;
  const Case cases[] = {
      {"everything written", 26, [](emu::SimulatedDevice&) {}, kUpdated,
       "Прошивка успешно обновлена! \nПри следующем включении устройства сделайте сброс на "
       "Заводские установки!"},
      {"firmware verification fails", 26,
       [](emu::SimulatedDevice& d) { d.FailNthCommand(2 * kFirmwareUnits + 101); },
       "Oшибка проверить", "Ошибка обновления! Повторите загрузку."},
      // A signature unit that reads back, but never as written, is not a lost link.
      {"a signature unit is not taken", 8,
       [](emu::SimulatedDevice& d) {
         // Third unit of the signature region, from 0x7FE000; 1000 corrupt reads means it never
         // reads back as written, yet the firmware cell still reads updated.
         d.CorruptReads(MemorySelector::DataFlash, UnitNumber(0x7FE000) + 2, 1000);
       },
       kUpdated, "Ошибка обновления! Повторите загрузку."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadRun run(Device(c.type), NewerFile(c.type));
    c.fault(*run.device);
    run.Upload();
    EXPECT_EQ(run.view.Text(ids::kFwResultText), c.firmwareCell);
    // Type 8's detection shows its notice first; the run adds exactly one box.
    const size_t before = c.type == 8 ? 1 : 0;
    ASSERT_EQ(run.view.Messages().size(), before + 1);
    EXPECT_EQ(run.view.Messages().back().text, c.message);
    // None of these faults may be reported as a lost connection.
    EXPECT_NE(run.view.Status().text, "Ошибка соединения!!");
  }
}

// A settings writer that answers what the test says.
class FixedSettingsWriter final : public SettingsBlockWriter {
 public:
  explicit FixedSettingsWriter(int result) : result_(result) {}
  int WriteSettingsBlock(DeviceChannel&, int) override { return result_; }

 private:
  int result_;
};

// The worker is started directly rather than through UploadCommand, with settings pending; a
// writer result of 0 gives the success box, 2 gives the error box and sets updateFailed.
TEST(UpdateWorkerTest, SettingsBoxFollowsTheWriter) {
  struct Case {
    int written;
    const char* message;
  };
  const Case cases[] = {{0, "Загрузка настроек произведена."},
                        {2, "Ошибка загрузки настроек! Повторите загрузку."}};
  for (const auto& c : cases) {
    UploadRun run(Device(26), NewerFile(26));
    FixedSettingsWriter writer(c.written);
    run.state.UploadMode = 7;
    run.state.SettingsPending = true;
    run.state.QuietUpload = true;
    // The fixed writer is passed as the last constructor argument, in place of the worker's own.
    UpdateWorker worker(run.host, run.slots, run.window, run.view, run.state, &writer);
    worker.Start();
    // Waits up to 30 seconds, and only for Finished.
    EXPECT_TRUE(run.window.RunUntil([&] { return run.state.updatePhase == UpdatePhase::Finished; },
                                    std::chrono::seconds(30)));
    worker.Stop();
    ASSERT_EQ(run.view.Messages().size(), 1u) << c.written;
    EXPECT_EQ(run.view.Messages()[0].text, c.message);
    EXPECT_EQ(run.state.updateFailed, c.written != 0);
  }
}

// With verification on, all three read-back files are left in the working folder; with it off,
// none is.
TEST(UpdateWorkerTest, VerificationOffWritesNoReadBackFile) {
  for (const bool verify : {true, false}) {
    UploadRun run(Device(26), NewerFile(26));
    run.state.verify = verify;
    run.Upload();
    EXPECT_EQ(run.view.Text(ids::kFwResultText), kUpdated);
    EXPECT_EQ(fs::exists(run.folder / "VerifyFwData.bin"), verify);
    EXPECT_EQ(fs::exists(run.folder / "VerifyImage.bin"), verify);
    EXPECT_EQ(fs::exists(run.folder / "VerifyDb.bin"), verify);
  }
}

TEST(UpdateWorkerTest, UploadCommandRefusals) {
  UploadRun run(Device(26), NewerFile(26));
  // A rejected file gives the only boxed refusal, and the Russia radio stays hidden.
  run.state.updateFileInfo.fileAccepted = false;
  run.Upload();
  EXPECT_FALSE(run.started);
  ASSERT_EQ(run.view.Messages().size(), 1u);
  EXPECT_EQ(run.view.Messages()[0].text, "Неверный файл обновления.");
  EXPECT_FALSE(run.view.Control(ids::kRussiaRadio).shown);

  run.state.updateFileInfo.fileAccepted = true;
  // An empty path text and a file that is not ready are refused without a box, so the count stays
  // at one.
  run.state.filePathText.clear();
  run.Upload();
  EXPECT_FALSE(run.started);
  run.state.filePathText = run.filePath.string();
  run.state.UpdateFileReady = false;
  run.Upload();
  EXPECT_FALSE(run.started);
  EXPECT_EQ(run.view.Messages().size(), 1u) << "the other refusals are silent";
}

// Of the seven files made, only ReadFlashData.bin and VerifySignature.bin may remain after
// DeleteTempFiles.
TEST(UpdateWorkerTest, DeleteTempFilesUsesTheWorkingFolder) {
  testing::ScopedTempDir folder("korvan_temp_files");
  for (const char* name :
       {"TempFwData.bin", "TempImageData.bin", "VerifyFwData.bin", "VerifyDb.bin",
        "VerifyImage.bin", "ReadFlashData.bin", "VerifySignature.bin"}) {
    std::ofstream(folder / name) << "x";
  }
  DeleteTempFiles(folder.path());
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    left.push_back(entry.path().filename().string());
  }
  // Sorted because directory_iterator gives no fixed order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"ReadFlashData.bin", "VerifySignature.bin"}));
}

}  // namespace
}  // namespace korvan
