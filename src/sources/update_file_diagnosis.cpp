/*
 * Explains why an update file is accepted or refused. DiagnoseUpdateFile first checks the path on
 * disk: missing, not a regular file, unreadable or empty. It then collects the models whose
 * expected file name matches the file's name, and among those the models whose record
 * ReadImageVersions reads as Ok or CountryRefused. With a device type, only that model is judged.
 * Without one, JudgeForModel runs for each name match; the first acceptance is returned, and
 * otherwise the refusal that got furthest by Stage is kept.
 */
#include "sources/update_file_diagnosis.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "device/model_catalogue.h"
#include "device/version_record.h"
#include "sources/update_file_rules.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// How far a model's judgement of the file got: a later stage is the better explanation when no
// model takes the file.
int Stage(UpdateFileProblem problem) {
  // Every problem not listed ranks 0, so any refusal that reached a record or layout check
  // outranks Unreadable or NoLocalFiles.
  switch (problem) {
    case UpdateFileProblem::TooShort:
      return 1;
    case UpdateFileProblem::NoUpdateRecord:
      return 2;
    case UpdateFileProblem::CountryRefused:
      return 3;
    case UpdateFileProblem::ComponentOutside:
    case UpdateFileProblem::ComponentTooLarge:
      return 4;
    default:
      return 0;
  }
}

uint8_t RecordCountry(const fs::path& path, int8_t type) {
  std::ifstream in(path, std::ios::binary);
  VersionRecordBytes record{};
  in.seekg(VersionRecordFileOffset(type));
  in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
  return VersionRecordCountry(record);
}

// Open's judgement for one model whose update file name the file carries: its record, then
// every component's place in the file and in the memory.
UpdateFileDiagnosis JudgeForModel(const fs::path& path, int8_t type, UpdateFileDiagnosis base) {
  UpdateFileInfo info;
  const ImageVersionsResult read = ReadImageVersions(path, type, info);
  if (read == ImageVersionsResult::CannotOpen) {
    base.problem = UpdateFileProblem::Unreadable;
    // The errno from the failed open is used when it is set; otherwise EIO's message is given, so
    // osReason is never empty.
    base.osReason = std::generic_category().message(errno != 0 ? errno : EIO);
    return base;
  }
  if (read == ImageVersionsResult::NoLocalFiles) {
    base.problem = UpdateFileProblem::NoLocalFiles;
    return base;
  }
  if (read == ImageVersionsResult::BadRecord) {
    // The sum is done in 64 bits. For example, with the record ending at 1024, a 900-byte file is
    // TooShort with recordEnd 1024, and a 2000-byte file is NoUpdateRecord.
    const uint64_t recordEnd = uint64_t{VersionRecordFileOffset(type)} + kVersionRecordSize;
    if (base.size < recordEnd) {
      base.problem = UpdateFileProblem::TooShort;
      base.recordEnd = recordEnd;
    } else {
      base.problem = UpdateFileProblem::NoUpdateRecord;
    }
    return base;
  }
  if (read == ImageVersionsResult::CountryRefused) {
    base.problem = UpdateFileProblem::CountryRefused;
    base.country = RecordCountry(path, type);
    return base;
  }
  UpdateFileHeader header;
  if (ReadUpdateFileHeader(path, header) == 0) {
    base.problem = UpdateFileProblem::Unreadable;
    base.osReason = std::generic_category().message(EIO);
    return base;
  }
  // Components are checked in the order ComponentsFor gives them, and the first that does not fit
  // is reported with its placement. OutsideFile becomes ComponentOutside, and any other misfit
  // becomes ComponentTooLarge.
  for (const UpdateComponent component : ComponentsFor(type)) {
    const ComponentPlacement placement = PlacementOf(component, type, header, info, base.size);
    const LayoutCheck check = CheckPlacement(placement, base.size);
    if (check != LayoutCheck::Fits) {
      base.problem = check == LayoutCheck::OutsideFile ? UpdateFileProblem::ComponentOutside
                                                       : UpdateFileProblem::ComponentTooLarge;
      base.component = component;
      base.placement = placement;
      return base;
    }
  }
  base.problem = UpdateFileProblem::None;
  return base;
}

}  // namespace

UpdateFileDiagnosis DiagnoseUpdateFile(const fs::path& path, std::optional<int8_t> deviceType) {
  UpdateFileDiagnosis found;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    // A status error other than no_such_file_or_directory, such as permission denied, is
    // Unreadable with the system's message. No error together with no entry means Missing.
    const bool missing = !error || error == std::errc::no_such_file_or_directory;
    found.problem = missing ? UpdateFileProblem::Missing : UpdateFileProblem::Unreadable;
    found.osReason = missing ? std::string() : error.message();
    return found;
  }
  if (!fs::is_regular_file(status)) {
    found.problem = UpdateFileProblem::NotAFile;
    return found;
  }
  found.size = fs::file_size(path, error);
  // errno is cleared so that a value left by earlier calls is not reported as the reason the open
  // failed.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (error || !in) {
    found.problem = UpdateFileProblem::Unreadable;
    found.osReason =
        error ? error.message() : std::generic_category().message(errno != 0 ? errno : EIO);
    return found;
  }
  if (found.size == 0) {
    found.problem = UpdateFileProblem::Empty;
    return found;
  }

  const std::string name = path.filename().string();
  for (int type = ModelCatalogue::kFirstModelCode; type <= ModelCatalogue::kLastModelCode; ++type) {
    const std::string expected = ExpectedUpdateFileName(static_cast<int8_t>(type));
    if (!expected.empty() && MatchWildcard(expected, name)) {
      found.modelsByName.push_back(static_cast<int8_t>(type));
    }
  }
  for (const int8_t type : found.modelsByName) {
    UpdateFileInfo info;
    const ImageVersionsResult read = ReadImageVersions(path, type, info);
    if (read == ImageVersionsResult::Ok || read == ImageVersionsResult::CountryRefused) {
      found.fileModels.push_back(type);
    }
  }
  const auto named = [&found](int8_t type) {
    return std::find(found.modelsByName.begin(), found.modelsByName.end(), type) !=
           found.modelsByName.end();
  };

  if (deviceType) {
    // A device model with no update file name or no record offset has nothing to judge, whatever
    // the file's name.
    if (ExpectedUpdateFileName(*deviceType).empty() || VersionRecordFileOffset(*deviceType) == 0) {
      found.problem = UpdateFileProblem::NoLocalFiles;
      return found;
    }
    if (!named(*deviceType)) {
      found.problem = found.modelsByName.empty() ? UpdateFileProblem::NameFitsNoModel
                                                 : UpdateFileProblem::OtherModel;
      return found;
    }
    UpdateFileDiagnosis judged = JudgeForModel(path, *deviceType, found);
    // A record of another model under the same name prefix says more than "no record".
    if ((judged.problem == UpdateFileProblem::NoUpdateRecord ||
         judged.problem == UpdateFileProblem::TooShort) &&
        !found.fileModels.empty()) {
      judged.problem = UpdateFileProblem::OtherModel;
    }
    return judged;
  }

  if (found.modelsByName.empty()) {
    found.problem = UpdateFileProblem::NameFitsNoModel;
    return found;
  }
  // Without a device: accepted when any model takes it; else the model that got furthest
  // explains the refusal.
  std::optional<UpdateFileDiagnosis> best;
  for (const int8_t type : found.modelsByName) {
    UpdateFileDiagnosis judged = JudgeForModel(path, type, found);
    if (judged.Accepted()) {
      return judged;
    }
    // A tie in Stage keeps the earlier model, except between two TooShort refusals, where the
    // smaller recordEnd wins. For example, of records ending at 1024 and 2048, 1024 is kept, since
    // it is nearer the file's size.
    if (!best || Stage(judged.problem) > Stage(best->problem) ||
        (judged.problem == UpdateFileProblem::TooShort &&
         best->problem == UpdateFileProblem::TooShort && judged.recordEnd < best->recordEnd)) {
      best = std::move(judged);
    }
  }
  // `best` is set by this point: modelsByName is not empty, and the first pass through the loop
  // either returns or assigns it.
  return *best;
}

}  // namespace korvan
