#include "device/device_copies.h"

#include <algorithm>
#include <fstream>

#include "device/device_channel.h"
#include "device/model_catalogue.h"

namespace korvan {
namespace {

// What a copy holds for a unit it could not read: the value of erased memory, which every
// reader of a copy takes for "nothing there". The buffer as it stood would hold another unit's
// bytes (or part of this one's) and pass for the device's.
constexpr uint8_t kUnreadFill = 0xFF;

void AppendUnit(std::ostream& file, const UnitBuffer& buffer) {
  file.write(reinterpret_cast<const char*>(buffer.data()),
             static_cast<std::streamsize>(buffer.size()));
}

// Reads the unit at `address` and appends it to `file`; false when it could not be read.
bool CopyUnit(DeviceChannel& channel, MemorySelector selector, uint32_t address, UnitBuffer& buffer,
              std::ostream& file) {
  const bool read = channel.ReadUnit(buffer, selector, address) == 1;
  if (!read) {
    buffer.fill(kUnreadFill);
  }
  AppendUnit(file, buffer);
  return read;
}

// Units of a copy of `length` bytes (at least one) from `offset` on.
uint64_t UnitsLeft(uint64_t offset, uint64_t length) {
  const uint64_t end = std::max<uint64_t>(length, 1);
  return offset < end ? (end - offset + kUnitSize - 1) / kUnitSize : 0;
}

// Ends a copy whose loop stopped at `offset`: the units it never reached are gaps. A file that
// was not `written` whole (a write failed, or it was never made), or that did not close
// cleanly, may lack any unit: then all are gaps.
template <typename File>
void FinishCopy(File& file, bool written, MemoryCopy& copy, uint32_t start, uint64_t offset,
                uint64_t length) {
  copy.gaps.Add(static_cast<uint32_t>(start + offset), UnitsLeft(offset, length));
  file.clear();  // a read of the version record past the copy's end is no write failure
  file.close();
  if (!written || !file) {
    copy.gaps = {};
    copy.gaps.Add(start, UnitsLeft(0, length));
  }
}

std::optional<VersionRecordBytes> ReadRecordAt(std::istream& file, uint32_t offset) {
  file.clear();
  file.seekg(offset);
  VersionRecordBytes record{};
  file.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
  if (file.gcount() != static_cast<std::streamsize>(record.size())) {
    return std::nullopt;
  }
  return record;
}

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
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  uint64_t offset = 0;
  if (file) {
    UnitBuffer buffer{};
    const uint64_t end = std::max<uint64_t>(length, 1);  // a length of 0 still copies one unit
    // An unplugged device is asked nothing more: the units left are gaps.
    for (; offset < end && !stop.stop_requested() && !channel.DeviceWentAway();
         offset += kUnitSize) {
      const auto address = static_cast<uint32_t>(start + offset);
      if (!CopyUnit(channel, selector, address, buffer, file)) {
        copy.gaps.Add(address);
      }
    }
  }
  const bool written = file.flush().good();
  FinishCopy(file, written, copy, start, offset, length);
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
  std::fstream file(copy.path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  const uint32_t flashSize = ModelCatalogue::FlashSize(info.typeCode);
  uint32_t address = 0;
  bool written = false;
  if (file) {
    UnitBuffer buffer{};
    do {
      if (!CopyUnit(channel, MemorySelector::DataFlash, address, buffer, file)) {
        copy.gaps.Add(address);
      }
      observer.SlotAmount(slot, std::min<uint64_t>(uint64_t{address} + kUnitSize, flashSize),
                          flashSize);
      observer.SlotPosition(slot, FlashCopyPercent(address, flashSize));
      address += kUnitSize;
      // An unplugged device is asked nothing more: the units left are gaps.
    } while (address < flashSize && !stop.stop_requested() && !channel.DeviceWentAway());
    written = file.flush().good();
    if (stop.stop_requested()) {
      // The program is closing: the copy is incomplete and nothing more is shown.
      FinishCopy(file, written, copy, 0, address, flashSize);
      channel.Close();
      return copy;
    }
    // A record in a unit that was not read is 0xFF there, or missing, and is not applied.
    ApplyFlashVersionRecord(
        ReadRecordAt(file, ModelCatalogue::FlashVersionRecordAddress(info.typeCode)), info);
  }
  FinishCopy(file, written, copy, 0, address, flashSize);
  channel.Close();
  if (copy.complete()) {
    observer.SlotText(slot, kReadyText);
  }
  return copy;
}

}  // namespace korvan
