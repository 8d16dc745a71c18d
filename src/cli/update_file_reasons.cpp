#include "cli/update_file_reasons.h"

#include <cstdio>
#include <filesystem>

#include "app/update_sequence.h"
#include "device/model_catalogue.h"
#include "frontend/translation.h"
#include "sources/update_file_rules.h"

namespace korvan::cli {

using frontend::Tr;

namespace {

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string ModelsText(const std::vector<int8_t>& types) {
  std::string text;
  for (size_t i = 0; i < types.size(); ++i) {
    // TRANSLATORS: joins the last two models of a list ("A, B or C"); keep the spaces.
    text += (i == 0 ? "" : i + 1 == types.size() ? Tr(" or ") : ", ") + ModelText(types[i]);
  }
  return text;
}

// A component of the file runs past the file's end. One sentence per component, so that each
// can name its component in its own words.
std::string ComponentOutsideText(UpdateComponent component,
                                 std::initializer_list<std::string_view> values) {
  switch (component) {
    case UpdateComponent::Firmware:
      return Tr(
          // TRANSLATORS: {1} is the file, {2} the component's size, {3} where it starts (hex),
          // {4} the file's size.
          "the firmware of {1} ({2} bytes from byte {3}) runs past the end of "
          "the file, which is {4} bytes long",
          values);
    case UpdateComponent::Voice:
      return Tr(
          // TRANSLATORS: {1} is the file, {2} the component's size, {3} where it starts (hex),
          // {4} the file's size.
          "the voice of {1} ({2} bytes from byte {3}) runs past the end of "
          "the file, which is {4} bytes long",
          values);
    case UpdateComponent::Database:
      return Tr(
          // TRANSLATORS: {1} is the file, {2} the component's size, {3} where it starts (hex),
          // {4} the file's size.
          "the database of {1} ({2} bytes from byte {3}) runs past the end of "
          "the file, which is {4} bytes long",
          values);
    case UpdateComponent::Signature:
      break;
  }
  return Tr(
      // TRANSLATORS: {1} is the file, {2} the component's size, {3} where it starts (hex),
      // {4} the file's size.
      "the signature of {1} ({2} bytes from byte {3}) runs past the end of "
      "the file, which is {4} bytes long",
      values);
}

// A component larger than the room the device's memory has for it.
std::string ComponentTooLargeText(UpdateComponent component,
                                  std::initializer_list<std::string_view> values) {
  switch (component) {
    case UpdateComponent::Firmware:
      return Tr(
          // TRANSLATORS: {1} is the file, {2} the component's size, {3} the room the device's
          // memory has for it.
          "the firmware of {1} is {2} bytes, more than the {3} bytes the "
          "device's memory has for it",
          values);
    case UpdateComponent::Voice:
      return Tr(
          // TRANSLATORS: {1} is the file, {2} the component's size, {3} the room the device's
          // memory has for it.
          "the voice of {1} is {2} bytes, more than the {3} bytes the "
          "device's memory has for it",
          values);
    case UpdateComponent::Database:
      return Tr(
          // TRANSLATORS: {1} is the file, {2} the component's size, {3} the room the device's
          // memory has for it.
          "the database of {1} is {2} bytes, more than the {3} bytes the "
          "device's memory has for it",
          values);
    case UpdateComponent::Signature:
      break;
  }
  return Tr(
      // TRANSLATORS: {1} is the file, {2} the component's size, {3} the room the device's
      // memory has for it.
      "the signature of {1} is {2} bytes, more than the {3} bytes the "
      "device's memory has for it",
      values);
}

}  // namespace

std::string ModelText(int8_t type) {
  const std::string_view identifier = ModelCatalogue::ModelIdentifier(type, false);
  if (identifier.empty()) {
    // TRANSLATORS: a detector model known only by its number.
    return Tr("model {1}", {std::to_string(type)});
  }
  // TRANSLATORS: a detector model: {1} its name, {2} its number.
  return Tr("{1} (model {2})", {identifier, std::to_string(type)});
}

CommandFailure UpdateFileFailure(const UpdateFileDiagnosis& d, const std::string& file,
                                 std::optional<int8_t> deviceType) {
  const std::string quoted = "'" + file + "'";
  const std::string device = deviceType ? ModelText(*deviceType) : std::string();
  switch (d.problem) {
    case UpdateFileProblem::None:
      break;
    case UpdateFileProblem::Missing:
      return {"file-missing", Tr("the update file {1} does not exist", {quoted})};
    case UpdateFileProblem::NotAFile:
      // TRANSLATORS: {1} is the path the user gave.
      return {"file-not-regular", Tr("{1} is a folder or a device, not an update file", {quoted})};
    case UpdateFileProblem::Unreadable:
      return {"file-unreadable",
              // TRANSLATORS: {1} is the file, {2} the system's reason.
              Tr("the update file {1} cannot be read: {2}", {quoted, d.osReason})};
    case UpdateFileProblem::Empty:
      return {"file-empty", Tr("the update file {1} is empty", {quoted})};
    case UpdateFileProblem::NoLocalFiles:
      return {"model-takes-no-file",
              // TRANSLATORS: {1} is the detected model, e.g. "FERN_ULTRA (model 26)".
              Tr("the device is {1}, which takes no update files from a local file", {device})};
    case UpdateFileProblem::NameFitsNoModel: {
      const std::string example =
          deviceType ? ExpectedUpdateFileName(*deviceType) : ExpectedUpdateFileName(26);
      // TRANSLATORS: {1} is the file, {2} the detected model, {3} a file name pattern in which
      // each '?' stands for any one character.
      return {"file-name", deviceType ? Tr("{1} is not named as an update file: one for {2} is "
                                           "named {3} ('?' one character)",
                                           {quoted, device, example})
                                      // TRANSLATORS: {1} is the file, {2} a file name pattern
                                      // in which each '?' stands for any one character.
                                      : Tr("{1} is not named as an update file: they are named "
                                           "like {2} ('?' one character)",
                                           {quoted, example})};
    }
    case UpdateFileProblem::TooShort:
      // TRANSLATORS: {1} is the file, {2} its size, {3} the byte where an update file's version
      // record ends.
      return {"file-too-short", Tr("{1} is {2} bytes long, too short for an update file: its "
                                   "version record ends at byte {3}",
                                   {quoted, std::to_string(d.size), std::to_string(d.recordEnd)})};
    case UpdateFileProblem::NoUpdateRecord: {
      const std::vector<int8_t> models =
          deviceType ? std::vector<int8_t>{*deviceType} : d.modelsByName;
      return {"file-no-record",
              models.size() == 1
                  // TRANSLATORS: {1} is the file, {2} a model, {3} a place in the file (hex).
                  ? Tr("{1} is not an update file: it holds no version record of {2} at byte {3}",
                       {quoted, ModelsText(models), Hex(VersionRecordFileOffset(models.front()))})
                  // TRANSLATORS: {1} is the file, {2} a list of models ("A, B or C").
                  : Tr("{1} is not an update file: it holds no version record of {2} where their "
                       "update files carry it",
                       {quoted, ModelsText(models)})};
    }
    case UpdateFileProblem::OtherModel:
      return {
          "file-other-model",
          // TRANSLATORS: {1} is the file, {2} the model or models it is for, {3} the detected
          // model.
          Tr("{1} is an update file for {2}, while the device is {3}",
             {quoted, ModelsText(d.fileModels.empty() ? d.modelsByName : d.fileModels), device})};
    case UpdateFileProblem::CountryRefused:
      // TRANSLATORS: {1} is the file, {2} the country code it carries.
      return {"file-country", Tr("{1} is made for the country code {2}, which no detector takes "
                                 "(3 Russia, 12 Uzbekistan, 109)",
                                 {quoted, std::to_string(d.country)})};
    case UpdateFileProblem::ComponentOutside:
      return {"file-component-outside",
              ComponentOutsideText(*d.component,
                                   {quoted, std::to_string(d.placement.length),
                                    Hex(d.placement.fileOffset), std::to_string(d.size)})};
    case UpdateFileProblem::ComponentTooLarge:
      return {"file-component-too-large",
              ComponentTooLargeText(*d.component, {quoted, std::to_string(d.placement.length),
                                                   std::to_string(d.placement.maxLength)})};
  }
  // TRANSLATORS: {1} is the file.
  return {"file-refused", Tr("{1} is refused", {quoted})};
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
