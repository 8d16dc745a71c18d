/*
 * Exercises the simulated device through Execute alone: inquiry answers, unit reads and writes in
 * each memory, refusal of malformed commands, the command recording and its modes, and each
 * injected fault (nth-command and matching failures, corrupted reads, disconnects, stalls and
 * strikes), plus commands from several threads. Every test builds its own device from small
 * images, so no state crosses tests. Expected bytes come from SmallDeviceByte for untouched
 * memory, or from Peek, which reads a memory without sending a command. Faults are set before the
 * commands they affect, and ClearFaults both drops pending faults and releases stalled commands.
 */
#include "emulator/simulated_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/emulator/small_device.h"

namespace korvan::emu {
namespace {

using testing::kSmallControllerSize;
using testing::kSmallFlashSize;
using testing::kSmallMemory2Size;
using testing::MakeSmallDevice;
using testing::SmallDeviceByte;

constexpr auto kController = MemorySelector::Controller;
constexpr auto kFlash = MemorySelector::DataFlash;
constexpr auto kLegacy = MemorySelector::LegacySettings;

// Turns a unit number into the byte address the CDB carries; the cases below assume 1024-byte
// units, so unit 3 becomes address 3072.
Cdb ReadCdb(MemorySelector selector, uint32_t unit) {
  return MakeReadUnitCdb(selector, unit * kUnitSize);
}
Cdb WriteCdb(MemorySelector selector, uint32_t unit) {
  return MakeWriteUnitCdb(selector, unit * kUnitSize);
}

CommandResult Read(SimulatedDevice& device, const Cdb& cdb, UnitBuffer& buffer) {
  return device.Execute(cdb, DataDirection::FromDevice, buffer);
}
// The buffer is taken by value, so a temporary from Filled can be passed and a caller's own buffer
// is never changed by a write.
CommandResult Write(SimulatedDevice& device, const Cdb& cdb, UnitBuffer buffer) {
  return device.Execute(cdb, DataDirection::ToDevice, buffer);
}

// Used as a sentinel: bytes a command must not touch still hold the fill value afterwards.
UnitBuffer Filled(uint8_t value) {
  UnitBuffer buffer;
  buffer.fill(value);
  return buffer;
}

// The bytes copied are the smaller of the inquiry answer's length and the allocation length in CDB
// byte 4: 100 bytes asked for with 16 gives 16, and 36 asked for with 0x88 (136) gives 36.
TEST(EmuDeviceTest, InquiryCopiesWhatTheHostAsksForAndNoMore) {
  const struct {
    size_t inquiryLength;
    uint8_t allocationLength;
    size_t copied;
  } cases[] = {
      {36, 0x88, 36},    // the channel's request: the whole short answer
      {136, 0x88, 136},  // the longest answer fills the request exactly
      {100, 16, 16},     // a host asking for less gets less
      {36, 0, 0},
  };
  for (const auto& c : cases) {
    auto device = MakeSimulatedDevice(testing::SmallDeviceImages(0x85, c.inquiryLength));
    Cdb cdb = MakeInquiryCdb();
    // With an allocation length of 0 the command still succeeds but copies nothing, so the whole
    // buffer must keep 0xEE.
    cdb[4] = c.allocationLength;
    UnitBuffer buffer = Filled(0xEE);
    ASSERT_TRUE(device->Execute(cdb, DataDirection::FromDevice, buffer).ok());
    const std::vector<uint8_t> inquiry = MakeInquiryData(0x85, c.inquiryLength);
    EXPECT_TRUE(
        std::equal(inquiry.begin(), inquiry.begin() + static_cast<long>(c.copied), buffer.begin()))
        << "inquiry " << c.inquiryLength << " asked " << int{c.allocationLength};
    EXPECT_TRUE(std::all_of(buffer.begin() + static_cast<long>(c.copied), buffer.end(),
                            [](uint8_t b) { return b == 0xEE; }))
        << "bytes past the answer must keep the caller's contents";
  }
}

TEST(EmuDeviceTest, UnitsInsideEachMemoryMoveAndOthersFail) {
  // Memories that do not start at address 0 are addressed by absolute unit numbers, so their first
  // unit is the memory's base divided by the unit size.
  const uint32_t controllerUnit = kControllerBase / kUnitSize;
  const uint32_t legacyUnit = kLegacySettingsBase / kUnitSize;
  const struct {
    MemorySelector selector;
    uint32_t unit;
    bool ok;
    size_t offset;  // of the unit inside its memory, when ok
  } cases[] = {
      {kController, controllerUnit, true, 0},
      {kController, controllerUnit + kSmallControllerSize / 1024 - 1, true, 3072},
      {kController, controllerUnit + kSmallControllerSize / 1024, false, 0},
      {kController, controllerUnit - 1, false, 0},
      {kController, 0, false, 0},  // the controller memory does not start at 0
      {kFlash, 0, true, 0},
      {kFlash, kSmallFlashSize / 1024 - 1, true, 7168},
      {kFlash, kSmallFlashSize / 1024, false, 0},
      {kFlash, 0xFFFFFFFF, false, 0},
      {kLegacy, legacyUnit, true, 0},
      {kLegacy, legacyUnit + 1, true, 1024},
      {kLegacy, legacyUnit + kSmallMemory2Size / 1024, false, 0},
      {kLegacy, 0, false, 0},
      {MemorySelector{3}, 0, false, 0},  // no fourth memory
  };
  // Each case both reads and writes the same unit, so a range check must agree for both
  // directions.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "memory " << int(c.selector) << " unit 0x" << std::hex << c.unit);
    auto device = MakeSmallDevice();
    UnitBuffer buffer = Filled(0xEE);
    // The offsets in the table follow from the sizes: the controller's last valid unit at offset
    // 3072 means four 1024-byte units, and the flash's at 7168 means eight.
    const CommandResult read = Read(*device, ReadCdb(c.selector, c.unit), buffer);
    EXPECT_EQ(read.ok(), c.ok);
    if (c.ok) {
      // Only the first and last byte of the unit are compared, which is enough to catch a unit
      // shifted by one in either direction.
      for (size_t i : {size_t{0}, size_t{1023}}) {
        EXPECT_EQ(buffer[i], SmallDeviceByte(static_cast<uint8_t>(c.selector), c.offset + i));
      }
    } else {
      EXPECT_EQ(read.status, CommandStatus::DeviceStatus);
      EXPECT_EQ(read.scsiStatus, kScsiCheckCondition);
      EXPECT_EQ(buffer, Filled(0xEE)) << "a failed read hands out nothing";
    }

    // The write happens after the read, so in the ok cases the read above still saw the original
    // contents.
    const CommandResult write = Write(*device, WriteCdb(c.selector, c.unit), Filled(0x3C));
    EXPECT_EQ(write.ok(), c.ok);
    if (c.ok) {
      // Peek takes absolute byte addresses, so the memory's base is added to the unit's offset
      // inside it.
      const uint64_t base = c.selector == kController ? kControllerBase
                            : c.selector == kLegacy   ? kLegacySettingsBase
                                                      : kDataFlashBase;
      EXPECT_EQ(device->Peek(c.selector, base + c.offset, kUnitSize),
                std::vector<uint8_t>(kUnitSize, 0x3C));
    }
  }
}

TEST(EmuDeviceTest, MissingMemoryFailsEveryUnit) {
  DeviceImages images = testing::SmallDeviceImages();
  // An emptied flash image leaves a memory of size 0, in which even unit 0 lies out of range.
  images.flash.clear();
  auto device = MakeSimulatedDevice(std::move(images));
  UnitBuffer buffer{};
  EXPECT_EQ(device->MemorySize(kFlash), 0u);
  EXPECT_FALSE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
  EXPECT_FALSE(Write(*device, WriteCdb(kFlash, 0), buffer).ok());
}

TEST(EmuDeviceTest, MalformedCommandsFailAndMoveNothing) {
  // Each case below differs from a valid command in one field only: the data direction, the unit
  // count in byte 8, or the opcode.
  Cdb twoUnits = ReadCdb(kFlash, 1);
  twoUnits[8] = 2;
  Cdb unknown = ReadCdb(kFlash, 1);
  unknown[0] = 0x28;  // READ(10): not something this device answers
  const struct {
    const char* what;
    Cdb cdb;
    DataDirection direction;
  } cases[] = {
      {"read sent as data to the device", ReadCdb(kFlash, 1), DataDirection::ToDevice},
      {"write sent as data from the device", WriteCdb(kFlash, 1), DataDirection::FromDevice},
      {"INQUIRY with data to the device", MakeInquiryCdb(), DataDirection::ToDevice},
      {"two units asked for", twoUnits, DataDirection::FromDevice},
      {"unknown opcode", unknown, DataDirection::FromDevice},
  };
  for (const auto& c : cases) {
    auto device = MakeSmallDevice();
    UnitBuffer buffer = Filled(0x11);
    const CommandResult result = device->Execute(c.cdb, c.direction, buffer);
    EXPECT_EQ(result.status, CommandStatus::DeviceStatus) << c.what;
    EXPECT_EQ(buffer, Filled(0x11)) << c.what;
    // Unit 1 of the flash starts at byte 1024; it must still hold its first byte from the image,
    // whatever the command asked.
    EXPECT_EQ(device->Peek(kFlash, 1024, 1), std::vector<uint8_t>{SmallDeviceByte(1, 1024)})
        << c.what;
  }
}

// The recording keeps commands in the order they were executed, failed ones included: a failed
// read records no data, while a failed write keeps the bytes the host sent.
TEST(EmuDeviceTest, RecordsEveryCommandWithItsData) {
  auto device = MakeSmallDevice();
  UnitBuffer buffer{};
  ASSERT_TRUE(device->Execute(MakeInquiryCdb(), DataDirection::FromDevice, buffer).ok());
  ASSERT_TRUE(Write(*device, WriteCdb(kFlash, 2), Filled(0x42)).ok());
  ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 2), buffer).ok());
  ASSERT_FALSE(Read(*device, ReadCdb(kFlash, 99), buffer).ok());
  ASSERT_FALSE(Write(*device, WriteCdb(kFlash, 99), Filled(0x43)).ok());

  const std::vector<RecordedCommand> recording = device->Recording();
  ASSERT_EQ(recording.size(), 5u);
  const struct {
    Cdb cdb;
    DataDirection direction;
    CommandStatus status;
    std::vector<uint8_t> data;
  } expected[] = {
      {MakeInquiryCdb(), DataDirection::FromDevice, CommandStatus::Good, MakeInquiryData(0x05, 36)},
      {WriteCdb(kFlash, 2), DataDirection::ToDevice, CommandStatus::Good,
       std::vector<uint8_t>(kUnitSize, 0x42)},
      {ReadCdb(kFlash, 2), DataDirection::FromDevice, CommandStatus::Good,
       std::vector<uint8_t>(kUnitSize, 0x42)},
      {ReadCdb(kFlash, 99), DataDirection::FromDevice, CommandStatus::DeviceStatus, {}},
      // What the host sent is kept even though the device refused it.
      {WriteCdb(kFlash, 99), DataDirection::ToDevice, CommandStatus::DeviceStatus,
       std::vector<uint8_t>(kUnitSize, 0x43)},
  };
  for (size_t i = 0; i < recording.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(recording[i].cdb, expected[i].cdb);
    EXPECT_EQ(recording[i].direction, expected[i].direction);
    EXPECT_EQ(recording[i].status, expected[i].status);
    EXPECT_EQ(recording[i].data, expected[i].data);
  }
  EXPECT_EQ(device->RecordedCdbs().size(), 5u);
  EXPECT_EQ(device->CommandCount(), 5u);

  // CommandCount is independent of the recording: it still reads 5 after ClearRecording.
  device->ClearRecording();
  EXPECT_TRUE(device->Recording().empty());
  EXPECT_EQ(device->CommandCount(), 5u) << "clearing the recording does not reset the count";
}

TEST(EmuDeviceTest, RecordModesKeepLessForBigRuns) {
  auto device = MakeSmallDevice();
  UnitBuffer buffer{};
  // CdbOnly keeps the CDBs without their data, and Off keeps nothing; CommandCount still counts
  // all three commands, while the recording holds only two.
  device->SetRecordMode(RecordMode::CdbOnly);
  ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
  ASSERT_TRUE(Write(*device, WriteCdb(kFlash, 0), buffer).ok());
  device->SetRecordMode(RecordMode::Off);
  ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 1), buffer).ok());

  const auto recording = device->Recording();
  ASSERT_EQ(recording.size(), 2u);
  EXPECT_EQ(recording[0].cdb, ReadCdb(kFlash, 0));
  EXPECT_EQ(recording[1].cdb, WriteCdb(kFlash, 0));
  EXPECT_TRUE(recording[0].data.empty());
  EXPECT_TRUE(recording[1].data.empty());
  EXPECT_EQ(device->CommandCount(), 3u);
}

TEST(EmuDeviceTest, FailNthCommandCountsFromNow) {
  auto device = MakeSmallDevice();
  UnitBuffer buffer{};
  // Faults count commands only from the moment they are set, so this read does not move their
  // counters.
  ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());  // before the fault: not counted
  // Two pending faults count independently and their order of setting does not matter: the 3rd and
  // 1st commands after this point fail, as the expected table shows.
  device->FailNthCommand(3);
  device->FailNthCommand(1);
  const bool expected[] = {false, true, false, true, true};
  for (size_t i = 0; i < std::size(expected); ++i) {
    UnitBuffer before = Filled(0x77);
    UnitBuffer data = before;
    const CommandResult result = Read(*device, ReadCdb(kFlash, 1), data);
    EXPECT_EQ(result.ok(), expected[i]) << "command " << i + 1 << " after the faults were set";
    if (!expected[i]) {
      EXPECT_EQ(result.status, CommandStatus::DeviceStatus);
      // A failed read leaves the caller's buffer exactly as it was.
      EXPECT_EQ(data, before);
    }
  }
}

TEST(EmuDeviceTest, FailedWriteLeavesMemoryAlone) {
  auto device = MakeSmallDevice();
  // The fault hits the write before any byte of it reaches memory, so unit 0 keeps its image byte.
  device->FailNthCommand(1);
  EXPECT_FALSE(Write(*device, WriteCdb(kFlash, 0), Filled(0x00)).ok());
  EXPECT_EQ(device->Peek(kFlash, 0, 1), std::vector<uint8_t>{SmallDeviceByte(1, 0)});
}

TEST(EmuDeviceTest, FailMatchingHitsThatCommandUntilCleared) {
  auto device = MakeSmallDevice();
  // A matching rule fires on every command with this opcode and unit in this memory, however often
  // it repeats, and stays in force until ClearFaults.
  device->FailMatching(kOpReadUnit, 1, kFlash);
  UnitBuffer buffer{};
  for (int repeat = 0; repeat < 3; ++repeat) {
    EXPECT_EQ(Read(*device, ReadCdb(kFlash, 1), buffer).status, CommandStatus::DeviceStatus);
  }
  EXPECT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok()) << "another unit";
  EXPECT_TRUE(Write(*device, WriteCdb(kFlash, 1), buffer).ok()) << "another opcode";
  device->ClearFaults();
  EXPECT_TRUE(Read(*device, ReadCdb(kFlash, 1), buffer).ok());
}

TEST(EmuDeviceTest, FailMatchingWithoutSelectorHitsEveryMemory) {
  auto device = MakeSmallDevice();
  const uint32_t legacyUnit = kLegacySettingsBase / kUnitSize;
  UnitBuffer buffer{};
  // Both memories are asked for the same unit number; only a rule without a selector matches it in
  // every memory.
  device->FailMatching(kOpReadUnit, legacyUnit, kFlash);
  EXPECT_TRUE(Read(*device, ReadCdb(kLegacy, legacyUnit), buffer).ok())
      << "a rule for memory 1 leaves memory 2 alone";
  device->FailMatching(kOpReadUnit, legacyUnit);
  EXPECT_FALSE(Read(*device, ReadCdb(kLegacy, legacyUnit), buffer).ok());
}

TEST(EmuDeviceTest, CorruptReadsAltersTheNextReadsOnly) {
  auto device = MakeSmallDevice();
  // Reads of flash unit 3 come back with bytes 10 and 11 inverted, for the next two reads of that
  // unit only.
  device->CorruptReads(kFlash, 3, 2, ByteRange{10, 2});
  const std::vector<uint8_t> stored = device->Peek(kFlash, 3 * 1024, kUnitSize);

  UnitBuffer other{};
  // A read of another unit does not use up the two corrupted reads.
  ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 4), other).ok());
  EXPECT_EQ(other[10], SmallDeviceByte(1, 4 * 1024 + 10)) << "another unit stays clean";

  for (int i = 0; i < 3; ++i) {
    UnitBuffer buffer{};
    ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 3), buffer).ok());
    std::vector<uint8_t> expected = stored;
    if (i < 2) {
      expected[10] = static_cast<uint8_t>(~expected[10]);
      expected[11] = static_cast<uint8_t>(~expected[11]);
    }
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.end()), expected) << "read " << i;
  }
  EXPECT_EQ(device->Peek(kFlash, 3 * 1024, kUnitSize), stored) << "the memory stays intact";
  const auto recording = device->Recording();
  ASSERT_EQ(recording.size(), 4u);
  // Index 0 is the read of unit 4, so index 1 is the first read of unit 3, recorded as the host
  // received it.
  EXPECT_EQ(recording[1].data[10], static_cast<uint8_t>(~stored[10]))
      << "the recording shows what the host got";
}

TEST(EmuDeviceTest, DisconnectAfterServesNCommandsThenFailsAll) {
  auto device = MakeSmallDevice();
  UnitBuffer buffer{};
  // The device serves two commands and drops the link as the second completes.
  device->DisconnectAfter(2);
  EXPECT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
  EXPECT_TRUE(device->IsConnected());
  EXPECT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
  EXPECT_FALSE(device->IsConnected()) << "gone right after the last served command";
  // Once unplugged, every command fails at the transport with kHostNoConnect, inquiry and writes
  // included.
  for (const Cdb& cdb : {ReadCdb(kFlash, 0), MakeInquiryCdb()}) {
    const CommandResult result = Read(*device, cdb, buffer);
    EXPECT_EQ(result.status, CommandStatus::TransportError);
    EXPECT_EQ(result.hostStatus, kHostNoConnect);
  }
  EXPECT_EQ(Write(*device, WriteCdb(kFlash, 0), buffer).status, CommandStatus::TransportError);

  // ClearFaults reconnects the device as well as dropping pending faults.
  device->ClearFaults();
  EXPECT_TRUE(device->IsConnected());
  EXPECT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
}

TEST(EmuDeviceTest, DisconnectNowFailsTheNextCommand) {
  auto device = MakeSmallDevice();
  device->Disconnect();
  EXPECT_FALSE(device->IsConnected());
  UnitBuffer buffer{};
  EXPECT_EQ(Read(*device, ReadCdb(kFlash, 0), buffer).status, CommandStatus::TransportError);
}

// A device that stops answering holds the stalled command and every command behind it, yet
// lets tests look at and change its memories; clearing the faults releases them as timed out.
TEST(EmuDeviceTest, StallAfterHoldsCommandsUntilCleared) {
  auto device = MakeSmallDevice();
  UnitBuffer buffer{};
  // The first command after this point is served, and the device stops answering from the next
  // one.
  device->StallAfter(1);
  ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
  std::atomic<int> answered{0};
  std::vector<CommandResult> results(2);
  std::vector<std::thread> hosts;
  for (size_t i = 0; i < results.size(); ++i) {
    hosts.emplace_back([&, i] {
      UnitBuffer own = Filled(0xAB);
      results[i] = Write(*device, WriteCdb(kFlash, 1), own);
      ++answered;
    });
  }
  // This waits until at least one host write has reached the device, after the read that was
  // served.
  while (device->CommandCount() < 2) {
    std::this_thread::yield();
  }
  // The pause gives a wrongly answered command time to return before the check that none has.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(answered.load(), 0);
  EXPECT_TRUE(device->IsConnected());
  // Peek still works while the device is stalled, and the held write has not reached unit 1.
  EXPECT_EQ(device->Peek(kFlash, kUnitSize, 1),
            std::vector<uint8_t>{SmallDeviceByte(1, kUnitSize)});

  device->ClearFaults();
  for (auto& host : hosts) {
    host.join();
  }
  // The command that stalled failed; the one queued behind it was served after the release.
  int timedOut = 0;
  for (const CommandResult& result : results) {
    if (result.status == CommandStatus::TransportError) {
      EXPECT_EQ(result.hostStatus, kHostTimedOut);
      ++timedOut;
    }
  }
  // Of the two writes, only the held one fails; the other is served after the release.
  EXPECT_EQ(timedOut, 1);
  EXPECT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
}

// A strike hits the first command on its unit, whatever comes before it, and only that one.
TEST(EmuDeviceTest, StrikeAtHitsTheFirstCommandOnItsUnit) {
  using Strike = FaultPlan::Strike;
  // StrikeAt fires on the first write of flash unit 2, so the read of that unit and the writes of
  // units 1 and 3 pass untouched.
  for (const Strike strike : {Strike::Fail, Strike::Unplug, Strike::Stall}) {
    SCOPED_TRACE(static_cast<int>(strike));
    auto device = MakeSmallDevice();
    device->StrikeAt(kOpWriteUnit, kFlash, 2, strike);
    UnitBuffer buffer{};
    // Reads of the unit and writes of other units pass.
    ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 2), buffer).ok());
    ASSERT_TRUE(Write(*device, WriteCdb(kFlash, 1), buffer).ok());
    ASSERT_TRUE(Write(*device, WriteCdb(kFlash, 3), buffer).ok());
    if (strike == Strike::Stall) {
      std::thread host([&] {
        UnitBuffer own{};
        EXPECT_EQ(Write(*device, WriteCdb(kFlash, 2), own).hostStatus, kHostTimedOut);
      });
      // Three commands have already been served, so a count of 4 means the struck write has
      // reached the device and is being held.
      while (device->CommandCount() < 4) {
        std::this_thread::yield();
      }
      device->ClearFaults();
      host.join();
      continue;
    }
    const CommandResult struck = Write(*device, WriteCdb(kFlash, 2), buffer);
    const CommandResult next = Write(*device, WriteCdb(kFlash, 2), buffer);
    if (strike == Strike::Fail) {
      EXPECT_EQ(struck.status, CommandStatus::DeviceStatus);
      EXPECT_TRUE(next.ok()) << "one command only";
    } else {
      EXPECT_EQ(struck.status, CommandStatus::TransportError);
      EXPECT_EQ(next.status, CommandStatus::TransportError);
      EXPECT_FALSE(device->IsConnected());
    }
  }
}

TEST(EmuDeviceTest, ClearFaultsForgetsPendingFaults) {
  auto device = MakeSmallDevice();
  device->FailNthCommand(1);
  device->CorruptReads(kFlash, 0, 5);
  device->DisconnectAfter(1);
  device->SetCommandDelay(std::chrono::microseconds(1));
  // Every fault set above is gone after this: no failed command, no corrupted byte 0 and no
  // disconnect after the first read.
  device->ClearFaults();
  UnitBuffer buffer{};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Read(*device, ReadCdb(kFlash, 0), buffer).ok());
    EXPECT_EQ(buffer[0], SmallDeviceByte(1, 0));
  }
  EXPECT_TRUE(device->IsConnected());
}

// Several threads, each with its own units, some with a delay: every command is answered, none
// is lost from the count or the recording, and no unit gets another thread's data.
TEST(EmuDeviceTest, CommandsFromSeveralThreadsAreServedOneAtATime) {
  auto device = MakeSmallDevice();
  device->SetRecordMode(RecordMode::CdbOnly);
  // Each command is delayed by 20 microseconds while threads send theirs.
  device->SetCommandDelay(std::chrono::microseconds(20));
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto unit = static_cast<uint32_t>(t);
      for (int round = 0; round < kRounds; ++round) {
        // Every thread writes and reads back only its own unit, so a read returning anything but
        // the value just written means another thread's command interfered.
        const auto value = static_cast<uint8_t>(t * 16 + round);
        UnitBuffer buffer = Filled(value);
        if (!Write(*device, WriteCdb(kFlash, unit), buffer).ok() ||
            !Read(*device, ReadCdb(kFlash, unit), buffer).ok() || buffer != Filled(value)) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(failures.load(), 0);
  // 4 threads times 50 rounds times a write and a read gives 400 commands, every one counted and
  // recorded.
  EXPECT_EQ(device->CommandCount(), uint64_t{kThreads * kRounds * 2});
  EXPECT_EQ(device->Recording().size(), size_t{kThreads * kRounds * 2});
}

}  // namespace
}  // namespace korvan::emu
