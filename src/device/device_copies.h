// Copies of the device's two memories into working files, made at detection and by the READ
// service command: the controller memory (boot loader and firmware) and the whole data flash,
// from whose copy the data-flash version record is applied to DeviceInfo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

#include "device/device_info.h"
#include "device/drive_slot_table.h"
#include "device/scsi_transport.h"
#include "device/version_record.h"

namespace korvan {

// Working-file names of the copies.
inline constexpr std::string_view kControllerCopyName = "TempFwData.bin";
inline constexpr std::string_view kFlashCopyName = "TempImageData.bin";
inline constexpr std::string_view kReadFlashName = "ReadFlashData.bin";

inline constexpr std::string_view kCheckingVersionText = "Проверка версии ПО..";
inline constexpr std::string_view kReadyText = "готов";

// Where a copy reports: the progress bar picked by the operation's drive slot. A slot of -1
// (no slot free) still gets the calls; the receiver decides what a slot shows.
class CopyObserver {
 public:
  virtual ~CopyObserver() = default;
  virtual void SlotText(int slot, std::string_view text) = 0;
  virtual void SlotPosition(int slot, int position) = 0;
  // The bytes behind the SlotPosition call that follows: `done` of `total`. Only a front end
  // that shows a rate needs them.
  virtual void SlotAmount(int /*slot*/, uint64_t /*done*/, uint64_t /*total*/) {}
};

// What a copy does not hold of the device's memory: the units whose read failed, and those
// never read because the device went away, the copy was stopped or the file would not take
// them. In the copy such a unit is 0xFF (or missing from its end), which is not what the device
// holds: a copy with gaps must never stand in for the memory.
struct CopyGaps {
  uint64_t failedUnits = 0;
  uint32_t firstFailedAddress = 0;  // the device's byte address of the first; 0 when none
  // Why the working file could not be made or written whole (then every unit is a gap), naming
  // the file and the system's reason; empty when it could.
  std::string fileError;

  bool complete() const { return failedUnits == 0; }
  // Notes `units` units from `address` on as not copied.
  void Add(uint32_t address, uint64_t units = 1);

  bool operator==(const CopyGaps&) const = default;
};

// A copy of device memory in a working file, and what it lacks.
struct MemoryCopy {
  std::filesystem::path path;  // returned whether or not the file could be made
  CopyGaps gaps;

  bool complete() const { return gaps.complete(); }
};

// What a copy needs of the device link.
struct DeviceLink {
  DiskHost& host;
  DriveSlotTable& slots;
  int32_t drive;  // `DetectedDrive`
};

// Copies the units of `selector` from byte address `start` while the offset is below `length`
// (one unit when it is 0) into `path` through a fresh channel claimed for the link's drive.
// Every unit it could not copy is a gap; a file that cannot be made is all gaps. A stop
// request, or a device found unplugged, ends the copy early: the units left are gaps too.
MemoryCopy CopyUnitsToFile(const DeviceLink& link, MemorySelector selector, uint32_t start,
                           uint64_t length, const std::filesystem::path& path,
                           std::stop_token stop = {});

// Copies FwReadLength(typeCode) bytes of controller memory (at least one unit) into
// `folder`/`fileName`, one unit per command, as CopyUnitsToFile does. A stop request ends the
// copy early (the program is closing).
MemoryCopy ReadControllerToFile(const DeviceLink& link, int8_t typeCode,
                                const std::filesystem::path& folder, std::string_view fileName,
                                std::stop_token stop = {});

// Copies FlashSize bytes of data flash (at least one unit) into `folder`/`fileName` with the
// "checking version" text and progress on the operation's slot, applies the data-flash version
// record to `info` and, when the copy has no gaps, shows "готов"; gaps are the caller's to
// tell. Gaps are found as CopyUnitsToFile finds them. A stop request ends the copy early,
// without the record and without any text.
MemoryCopy ReadFlashToFile(const DeviceLink& link, DeviceInfo& info,
                           const std::filesystem::path& folder, std::string_view fileName,
                           CopyObserver& observer, std::stop_token stop = {});

// Percentage shown after copying the unit at `byteAddress` of a flash of `flashSize` bytes:
// the integer part of (address + 1024) / size x 100 in single precision. A model without a
// data flash copies one unit, shown as done.
int FlashCopyPercent(uint32_t byteAddress, uint32_t flashSize);

// The data-flash version record rule: applied only while `info.country` is not yet an accepted
// country, to a record with an accepted country whose type (flag bit cleared) equals
// `info.typeCode`; then country and fwVersion come from it. nullopt (a short read) changes
// nothing. Returns whether the record was applied.
bool ApplyFlashVersionRecord(const std::optional<VersionRecordBytes>& record, DeviceInfo& info);

}  // namespace korvan
