#include "device/device_copies.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "device/device_channel.h"
#include "device/model_catalogue.h"
#include "workdir/os_error_text.h"
#include "workdir/run_lock.h"
#include "workdir/working_files.h"

namespace korvan {
namespace {

// What a copy holds for a unit it could not read: the value of erased memory, which every
// reader of a copy takes for "nothing there". The buffer as it stood would hold another unit's
// bytes (or part of this one's) and pass for the device's.
constexpr uint8_t kUnreadFill = 0xFF;

// Reads the unit at `address` into `buffer`, 0xFF when it could not be read; false then.
bool ReadUnitOrFill(DeviceChannel& channel, MemorySelector selector, uint32_t address,
                    UnitBuffer& buffer) {
  const bool read = channel.ReadUnit(buffer, selector, address) == 1;
  if (!read) {
    buffer.fill(kUnreadFill);
  }
  return read;
}

// Units of a copy of `length` bytes (at least one) from `offset` on.
uint64_t UnitsLeft(uint64_t offset, uint64_t length) {
  const uint64_t end = std::max<uint64_t>(length, 1);
  return offset < end ? (end - offset + kUnitSize - 1) / kUnitSize : 0;
}

// The copy's working file, written unit by unit at its place. The file lies in the working
// folder and is opened there without following a link; what keeps it from being made or written
// (a link in its place, a full or read-only folder) is kept, with the system's reason, for the
// user to read.
class CopyFile {
 public:
  explicit CopyFile(const std::filesystem::path& path) : path_(path) {
    auto opened =
        workdir::OpenFile(path.parent_path(), workdir::LastStep(path), workdir::Access::Truncate);
    if (opened) {
      file_ = std::move(*opened);
    } else {
      error_ = opened.failure.message;
    }
  }
  bool IsOpen() const { return file_.IsOpen(); }
  void Write(uint64_t offset, const UnitBuffer& buffer) {
    if (error_.empty() && !file_.WriteAt(offset, buffer.data(), buffer.size())) {
      error_ = "cannot write " + workdir::PathText(path_) + ": " + OsErrorText(LastOsError(EIO));
    }
  }
  std::optional<VersionRecordBytes> RecordAt(uint32_t offset) const {
    VersionRecordBytes record{};
    if (file_.ReadAt(offset, record.data(), record.size()) != std::optional(record.size())) {
      return std::nullopt;
    }
    return record;
  }
  // Ends a copy whose loop stopped at `offset`: the units it never reached are gaps. A file that
  // could not be made or written whole, or did not close cleanly, may lack any unit: then all
  // are gaps, and the copy says why.
  void Finish(MemoryCopy& copy, uint32_t start, uint64_t offset, uint64_t length) {
    copy.gaps.Add(static_cast<uint32_t>(start + offset), UnitsLeft(offset, length));
    if (file_.IsOpen() && !file_.Close() && error_.empty()) {
      error_ = "cannot write " + workdir::PathText(path_) + ": " + OsErrorText(LastOsError(EIO));
    }
    if (!error_.empty()) {
      copy.gaps = {};
      copy.gaps.Add(start, UnitsLeft(0, length));
      copy.gaps.fileError = error_;
    }
  }

 private:
  std::filesystem::path path_;
  workdir::File file_;
  std::string error_;
};

}  // namespace

void CopyGaps::Add(uint32_t address, uint64_t units) {
  if (units == 0) {
    return;
  }
  if (failedUnits == 0 || address < firstFailedAddress) {
    firstFailedAddress = address;
  }
  failedUnits += units;
}

int FlashCopyPercent(uint32_t byteAddress, uint32_t flashSize) {
  if (flashSize == 0) {
    return 100;
  }
  const float fraction =
      static_cast<float>(byteAddress + kUnitSize) / static_cast<float>(flashSize);
  return static_cast<int>(fraction * 100.0f);
}

bool ApplyFlashVersionRecord(const std::optional<VersionRecordBytes>& record, DeviceInfo& info) {
  if (!record || IsAcceptedCountry(info.country)) {
    return false;
  }
  const auto bytes = std::span<const uint8_t, kVersionRecordSize>(*record);
  if (!IsAcceptedCountry(VersionRecordCountry(bytes)) ||
      VersionRecordType(bytes) != static_cast<uint8_t>(info.typeCode)) {
    return false;
  }
  info.country = VersionRecordCountry(bytes);
  info.fwVersion = VersionRecordDigits(bytes);
  return true;
}

MemoryCopy CopyUnitsToFile(const DeviceLink& link, MemorySelector selector, uint32_t start,
                           uint64_t length, const std::filesystem::path& path,
                           std::stop_token stop) {
  DeviceChannel channel(link.host, link.slots);
  channel.Claim(link.drive);
  channel.Open();
  MemoryCopy copy{path, {}};
  CopyFile file(path);
  uint64_t offset = 0;
  if (file.IsOpen()) {
    UnitBuffer buffer{};
    const uint64_t end = std::max<uint64_t>(length, 1);  // a length of 0 still copies one unit
    // An unplugged device is asked nothing more: the units left are gaps.
    for (; offset < end && !stop.stop_requested() && !channel.DeviceWentAway();
         offset += kUnitSize) {
      const auto address = static_cast<uint32_t>(start + offset);
      if (!ReadUnitOrFill(channel, selector, address, buffer)) {
        copy.gaps.Add(address);
      }
      file.Write(offset, buffer);
    }
  }
  file.Finish(copy, start, offset, length);
  channel.Close();
  return copy;
}

MemoryCopy ReadControllerToFile(const DeviceLink& link, int8_t typeCode,
                                const std::filesystem::path& folder, std::string_view fileName,
                                std::stop_token stop) {
  return CopyUnitsToFile(link, MemorySelector::Controller, kControllerBase,
                         ModelCatalogue::FwReadLength(typeCode), folder / fileName, stop);
}

MemoryCopy ReadFlashToFile(const DeviceLink& link, DeviceInfo& info,
                           const std::filesystem::path& folder, std::string_view fileName,
                           CopyObserver& observer, std::stop_token stop) {
  DeviceChannel channel(link.host, link.slots);
  channel.Claim(link.drive);
  channel.Open();
  const int slot = channel.FindDriveSlot(link.drive);
  observer.SlotText(slot, kCheckingVersionText);
  MemoryCopy copy{folder / fileName, {}};
  CopyFile file(copy.path);
  const uint32_t flashSize = ModelCatalogue::FlashSize(info.typeCode);
  uint32_t address = 0;
  if (file.IsOpen()) {
    UnitBuffer buffer{};
    do {
      if (!ReadUnitOrFill(channel, MemorySelector::DataFlash, address, buffer)) {
        copy.gaps.Add(address);
      }
      file.Write(address, buffer);
      observer.SlotAmount(slot, std::min<uint64_t>(uint64_t{address} + kUnitSize, flashSize),
                          flashSize);
      observer.SlotPosition(slot, FlashCopyPercent(address, flashSize));
      address += kUnitSize;
      // An unplugged device is asked nothing more: the units left are gaps.
    } while (address < flashSize && !stop.stop_requested() && !channel.DeviceWentAway());
    if (stop.stop_requested()) {
      // The program is closing: the copy is incomplete and nothing more is shown.
      file.Finish(copy, 0, address, flashSize);
      channel.Close();
      return copy;
    }
    // A record in a unit that was not read is 0xFF there, or missing, and is not applied.
    ApplyFlashVersionRecord(file.RecordAt(ModelCatalogue::FlashVersionRecordAddress(info.typeCode)),
                            info);
  }
  file.Finish(copy, 0, address, flashSize);
  channel.Close();
  if (copy.complete()) {
    observer.SlotText(slot, kReadyText);
  }
  return copy;
}

}  // namespace korvan
