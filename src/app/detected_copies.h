// What the detection's copies of the device's memories lack, and the plain words for it. The
// copies are what a backup saves and what an update compares against: while either has a gap,
// nothing is saved from them and no run writes to the device.
#pragma once

#include <string>

#include "device/device_copies.h"

namespace korvan {

struct DetectedCopyGaps {
  CopyGaps controller;  // TempFwData.bin
  CopyGaps dataFlash;   // TempImageData.bin

  bool complete() const { return controller.complete() && dataFlash.complete(); }

  bool operator==(const DetectedCopyGaps&) const = default;
};

// "the device could not be read completely: N units of the data flash failed, the first at
// 0x0001F400", the controller memory's gaps first when both have some; empty when neither has.
std::string IncompleteCopiesText(const DetectedCopyGaps& gaps);

// A byte address as the texts above write it: "0x" and eight hex digits.
std::string UnitAddressText(uint32_t address);

}  // namespace korvan
