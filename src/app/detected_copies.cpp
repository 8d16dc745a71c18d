#include "app/detected_copies.h"

#include <cstdio>

namespace korvan {
namespace {

std::string GapText(const CopyGaps& gaps, std::string_view memory) {
  return std::to_string(gaps.failedUnits) + (gaps.failedUnits == 1 ? " unit" : " units") +
         " of the " + std::string(memory) + " failed, the first at " +
         UnitAddressText(gaps.firstFailedAddress);
}

}  // namespace

std::string UnitAddressText(uint32_t address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(address));
  return text;
}

std::string IncompleteCopiesText(const DetectedCopyGaps& gaps) {
  if (gaps.complete()) {
    return {};
  }
  // A copy that could not be saved is the working folder's fault, not the device's: its reason
  // (the file and the system's words) is what the user can act on.
  for (const CopyGaps* copy : {&gaps.controller, &gaps.dataFlash}) {
    if (!copy->fileError.empty()) {
      return "the device's memory could not be copied into the working folder: " + copy->fileError;
    }
  }
  std::string text = "the device could not be read completely: ";
  if (!gaps.controller.complete()) {
    text += GapText(gaps.controller, "controller memory");
  }
  if (!gaps.dataFlash.complete()) {
    if (!gaps.controller.complete()) {
      text += "; ";
    }
    text += GapText(gaps.dataFlash, "data flash");
  }
  return text;
}

}  // namespace korvan
