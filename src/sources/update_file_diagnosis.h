// Why an update file is refused. The window's Open answers every refusal with one status text;
// the command line says what is wrong, and says it before it reads a device when no model at
// all would take the file. The judgement is Open's own (the name pattern, the version record,
// the country, the component layout): a file is refused here exactly when Open refuses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sources/update_file_layout.h"

namespace korvan {

enum class UpdateFileProblem {
  None,
  Missing,           // nothing at the path
  NotAFile,          // a folder, a device node, a fifo
  Unreadable,        // it cannot be opened or read: `osReason`
  Empty,             // 0 bytes
  NoLocalFiles,      // the device's model takes no local update files
  NameFitsNoModel,   // the name fits no model's update file name (`modelsByName` is empty)
  TooShort,          // it ends before its version record: `size`, `recordEnd`
  NoUpdateRecord,    // no model's version record where the name says it lies
  OtherModel,        // an update file of `fileModels`, not of the device's model
  CountryRefused,    // the record's country byte (`country`) is not one this program takes
  ComponentOutside,  // `component` runs past the end of the file: `placement`, `size`
  ComponentTooLarge  // `component` would run past the end of its memory: `placement`
};

struct UpdateFileDiagnosis {
  UpdateFileProblem problem = UpdateFileProblem::None;
  std::string osReason;  // the system's word, for Unreadable
  uint64_t size = 0;
  uint64_t recordEnd = 0;            // TooShort: the least size that holds the record
  std::vector<int8_t> modelsByName;  // the models whose update file name the file carries
  std::vector<int8_t> fileModels;    // the models whose version record the file holds
  uint8_t country = 0;
  std::optional<UpdateComponent> component;
  ComponentPlacement placement;

  bool Accepted() const { return problem == UpdateFileProblem::None; }
};

// What Open would make of `path` on a device of `deviceType`; without a device, for any model:
// a problem then means that every model would refuse the file.
UpdateFileDiagnosis DiagnoseUpdateFile(const std::filesystem::path& path,
                                       std::optional<int8_t> deviceType);

}  // namespace korvan
