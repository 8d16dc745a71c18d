#include "cli/update_file_reasons.h"

#include <cstdio>
#include <filesystem>

#include "app/update_sequence.h"
#include "device/model_catalogue.h"
#include "sources/update_file_rules.h"

namespace korvan::cli {
namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string ModelsText(const std::vector<int8_t>& types) {
  std::string text;
  for (size_t i = 0; i < types.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == types.size() ? " or " : ", ") + ModelText(types[i]);
  }
  return text;
}

}  // namespace

std::string ModelText(int8_t type) {
  const std::string_view identifier = ModelCatalogue::ModelIdentifier(type, false);
  if (identifier.empty()) {
    return "model " + std::to_string(type);
  }
  return std::string(identifier) + " (model " + std::to_string(type) + ")";
}

CommandFailure UpdateFileFailure(const UpdateFileDiagnosis& d, const std::string& file,
                                 std::optional<int8_t> deviceType) {
  const std::string quoted = "'" + file + "'";
  const std::string device = deviceType ? ModelText(*deviceType) : std::string();
  switch (d.problem) {
    case UpdateFileProblem::None:
      break;
    case UpdateFileProblem::Missing:
      return {"file-missing", "the update file " + quoted + " does not exist"};
    case UpdateFileProblem::NotAFile:
      return {"file-not-regular", quoted + " is a folder or a device, not an update file"};
    case UpdateFileProblem::Unreadable:
      return {"file-unreadable", "the update file " + quoted + " cannot be read: " + d.osReason};
    case UpdateFileProblem::Empty:
      return {"file-empty", "the update file " + quoted + " is empty"};
    case UpdateFileProblem::NoLocalFiles:
      return {"model-takes-no-file",
              "the device is " + device + ", which takes no update files from a local file"};
    case UpdateFileProblem::NameFitsNoModel: {
      const std::string example =
          deviceType ? ExpectedUpdateFileName(*deviceType) : ExpectedUpdateFileName(26);
      return {"file-name",
              quoted + " is not named as an update file: " +
                  (deviceType ? "one for " + device + " is named " : "they are named like ") +
                  example + " ('?' one character)"};
    }
    case UpdateFileProblem::TooShort:
      return {"file-too-short", quoted + " is " + std::to_string(d.size) +
                                    " bytes long, too short for an update file: its version "
                                    "record ends at byte " +
                                    std::to_string(d.recordEnd)};
    case UpdateFileProblem::NoUpdateRecord: {
      const std::vector<int8_t> models =
          deviceType ? std::vector<int8_t>{*deviceType} : d.modelsByName;
      const std::string where = models.size() == 1
                                    ? " at byte " + Hex(VersionRecordFileOffset(models.front()))
                                    : " where their update files carry it";
      return {"file-no-record", quoted + " is not an update file: it holds no version record of " +
                                    ModelsText(models) + where};
    }
    case UpdateFileProblem::OtherModel:
      return {"file-other-model",
              quoted + " is an update file for " +
                  ModelsText(d.fileModels.empty() ? d.modelsByName : d.fileModels) +
                  ", while the device is " + device};
    case UpdateFileProblem::CountryRefused:
      return {"file-country", quoted + " is made for the country code " +
                                  std::to_string(d.country) +
                                  ", which no detector takes (3 Russia, 12 Uzbekistan, 109)"};
    case UpdateFileProblem::ComponentOutside:
      return {"file-component-outside", "the " + std::string(ComponentName(*d.component)) + " of " +
                                            quoted + " (" + std::to_string(d.placement.length) +
                                            " bytes from byte " + Hex(d.placement.fileOffset) +
                                            ") runs past the end of the file, which is " +
                                            std::to_string(d.size) + " bytes long"};
    case UpdateFileProblem::ComponentTooLarge:
      return {"file-component-too-large",
              "the " + std::string(ComponentName(*d.component)) + " of " + quoted + " is " +
                  std::to_string(d.placement.length) + " bytes, more than the " +
                  std::to_string(d.placement.maxLength) + " bytes the device's memory has for it"};
  }
  return {"file-refused", quoted + " is refused"};
}

CommandFailure UpdateFileRefusal(const std::string& file, int8_t type) {
  return UpdateFileFailure(DiagnoseUpdateFile(std::filesystem::u8path(file), type), file, type);
}

std::optional<CommandFailure> RefusedByEveryModel(const std::string& file) {
  const UpdateFileDiagnosis diagnosis =
      DiagnoseUpdateFile(std::filesystem::u8path(file), std::nullopt);
  if (diagnosis.Accepted()) {
    return std::nullopt;
  }
  return UpdateFileFailure(diagnosis, file, std::nullopt);
}

}  // namespace korvan::cli
