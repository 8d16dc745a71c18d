/*
 * Works out, per component of the detected model, whether the update would write it, find it
 * already there, skip it or fail it. DryRunUpdate refuses when the detection's copies have gaps,
 * recreates the scratch folder, copies the controller and flash copies into it, rereads the update
 * file's header and size, then asks SequenceJob and PrepareComponent about each component, with
 * jobs built on the scratch copies. Once the scratch folder has been made, it is removed before
 * every return.
 */
#include "app/dry_run.h"

#include <system_error>

#include "app/update_sequence.h"
#include "device/unit.h"
#include "workdir/working_files.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;

// A copy of `from` in `scratch`; a copy that does not exist stays missing, as the sequence
// then compares against 0xFF either way.
bool ScratchCopy(const fs::path& from, const fs::path& to, std::string& error) {
  if (from.empty() ||
      workdir::KindOf(from.parent_path(), workdir::LastStep(from)) == workdir::EntryKind::Missing) {
    return true;
  }
  if (auto failure = workdir::CopyWithin(from.parent_path(), workdir::LastStep(from),
                                         to.parent_path(), workdir::LastStep(to))) {
    // The message lands in the caller's result.error, which DryRunUpdate returns unchanged.
    error = "cannot copy " + from.string() + " for the dry run: " + failure->message;
    return false;
  }
  return true;
}

}  // namespace

std::string_view DryRunActionName(DryRunAction action) {
  switch (action) {
    case DryRunAction::Write:
      return "write";
    case DryRunAction::Same:
      return "same";
    case DryRunAction::Skip:
      return "skip";
    case DryRunAction::Fail:
      // Fail breaks to the final return, which also answers any value outside the four listed.
      break;
  }
  return "fail";
}

DryRunResult DryRunUpdate(const AppState& state, const fs::path& scratch) {
  DryRunResult result;
  result.error = IncompleteCopiesText(state.copyGaps);
  // With gaps, the result holds only the error and no components, and no folder is touched.
  if (!result.error.empty()) {
    return result;
  }
  std::error_code ec;
  // The scratch folder lies in the working folder: cleared and made without following a link.
  const fs::path parent = scratch.parent_path();
  const std::string name = workdir::LastStep(scratch);
  const auto clear = [&parent, &name] { workdir::RemoveTree(parent, name); };
  // Clearing first drops leftovers of an earlier dry run, so the copies start fresh.
  clear();
  if (auto failure = workdir::MakeFolders(parent, name)) {
    result.error = "cannot create " + scratch.string() + " for the dry run: " + failure->message;
    return result;
  }
  const fs::path fwCopy = scratch / "controller.copy";
  const fs::path flashCopy = scratch / "flash.copy";
  // When the controller copy fails, the flash copy is not attempted; ScratchCopy has already set
  // the error.
  if (!ScratchCopy(state.FwReadPath, fwCopy, result.error) ||
      !ScratchCopy(state.FlashReadPath, flashCopy, result.error)) {
    clear();
    return result;
  }

  // As the worker does at the start of a run: the header and size the file has now.
  UpdateFileHeader header = state.updateFileHeader;
  ReadUpdateFileHeader(state.UpdateFilePath, header);
  uint64_t fileSize = fs::file_size(state.UpdateFilePath, ec);
  // An unreadable size becomes 0, which PlacementOf and PrepareComponent then receive.
  if (ec) {
    fileSize = 0;
  }
  const DeviceInfo& device = state.deviceInfo;
  const UpdateFileInfo& file = state.updateFileInfo;
  for (const UpdateComponent component : ComponentsFor(device.typeCode)) {
    DryRunComponent planned{component, DryRunAction::Skip};
    planned.fileBytes = PlacementOf(component, device.typeCode, header, file, fileSize).length;
    const auto job = SequenceJob(component, device, file, fwCopy, flashCopy);
    // Without a job the component stays Skip, but fileBytes is still filled in.
    if (job) {
      switch (
          PrepareComponent(*job, device.typeCode, header, file, state.UpdateFilePath, fileSize)) {
        case Preparation::Same:
          planned.action = DryRunAction::Same;
          break;
        case Preparation::CannotExtract:
          planned.action = DryRunAction::Fail;
          break;
        case Preparation::Extracted:
          planned.action = DryRunAction::Write;
          if (const uint64_t bytes = fs::file_size(job->deviceCopy, ec); !ec) {
            // Rounds up, so a copy one byte longer than a unit counts as two units; if the size
            // cannot be read, units stays 0.
            planned.units = (bytes + kUnitSize - 1) / kUnitSize;
          }
          break;
      }
    }
    result.components.push_back(planned);
  }
  clear();
  return result;
}

}  // namespace korvan
