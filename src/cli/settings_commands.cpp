#include "cli/settings_commands.h"

#include <memory>

#include "app/main_window_steps.h"
#include "app/menu_settings_command.h"
#include "app/show_result.h"
#include "app/update_worker.h"
#include "cli/command_failure.h"
#include "cli/console_session.h"
#include "cli/fixed_form_play.h"
#include "cli/schema_form_play.h"
#include "cli/terminal_text.h"
#include "device/model_catalogue.h"
#include "settings/parameters_ini.h"
#include "settings/settings_unit_writer.h"
#include "workdir/run_lock.h"
#include "workdir/working_files.h"

namespace korvan::cli {
int RunSettings(DiskHost& host, HttpClient& http, const frontend::GlobalOptions& options,
                const SettingsOptions& settings, std::ostream& out, std::ostream& err) {
  std::vector<Assignment> assignments;
  if (!ParseAssignments(settings.assignments, assignments, err)) {
    return kExitBadUsage;
  }
  if (settings.action == SettingsAction::Set && assignments.empty()) {
    err << "korvan: settings set: give at least one KEY=ENTRY\n";
    return kExitBadUsage;
  }
  ConsoleSession session(host, options, err);
  if (const int status = session.PrepareFolder(options, err); status != 0) {
    return status;
  }
  if (!session.Detect(true, false, options, err)) {
    return ReportNoDevice(host, options, out, err);
  }
  AppState& state = session.state;
  ConsoleView& view = session.view;
  const std::filesystem::path ini = ParametersIniPath(state.programFolder);

  // The user of the form the model has.
  FixedFormPlay fixedPlay(settings.action, assignments, ini, err);
  SchemaFormPlay schemaPlay(settings.action, assignments, err);
  FormPlay* play = &fixedPlay;
  if (ModelCatalogue::IsLargeModel(state.deviceInfo.typeCode)) {
    view.QueueSchemaFormAnswer([&schemaPlay](ProcessValueForm& form) { return schemaPlay(form); });
    play = &schemaPlay;
  } else {
    view.QueueFormAnswer([&fixedPlay](ParameterForm& form) { return fixedPlay(form); });
  }

  SettingsUnitWriter writer(ini);
  MenuSettingsOutcome outcome;
  {
    UpdateWorker worker(host, session.slots, session.window, view, state, &writer);
    const MenuSettingsContext context{
        host, session.slots, worker, writer, &http, settings.schema, [&session] {
          return !session.InterruptRequested();
        }};
    outcome = OpenMenuSettings(view, state, context);
    session.FinishUpdate(worker, outcome == MenuSettingsOutcome::Started, out);
  }
  view.EndProgressLine();

  switch (outcome) {
    case MenuSettingsOutcome::Refused:
      err << "korvan: the device is busy; try again\n";
      return 1;
    case MenuSettingsOutcome::CopiesIncomplete:
      err << "korvan: " << TerminalSafe(state.writeRefusal) << "; nothing was written.\n";
      return 1;
    case MenuSettingsOutcome::ReadFailed:
      err << "korvan: " << kConnectionErrorText << " The settings unit could not be read.\n";
      return 1;
    case MenuSettingsOutcome::IniFailed:
    case MenuSettingsOutcome::NotSaved: {
      const std::string why =
          workdir::KindOf(ini.parent_path(), workdir::LastStep(ini)) == workdir::EntryKind::Link
              ? workdir::LinkFailure(ini).message
              : workdir::PathText(ini) + " could not be written";
      err << "korvan: " << kFileOpenErrorText << ' ' << TerminalSafe(why)
          << "; nothing was sent to the device.\n";
      return 1;
    }
    case MenuSettingsOutcome::SchemaFailed: {
      // The box's text ("패킷 파싱 실패" and why), then what it was about in plain words.
      err << "korvan: " << TerminalSafe(view.LastMessage(), LineBreaks::Keep) << "\n";
      const CommandFailure failure =
          state.schemaPacketFailed
              ? CommandFailure{"packet-unparsable",
                               "the device's settings do not fit the schema " + state.schemaSource +
                                   ": " + state.schemaError + "; nothing was sent to the device"}
              : CommandFailure{"schema-unavailable",
                               "the settings schema " + state.schemaSource +
                                   " could not be used: " + state.schemaError +
                                   "; nothing was sent to the device"};
      return ReportFailure(options, failure, out, err);
    }
    case MenuSettingsOutcome::PacketNotBuilt:
      err << "korvan: " << TerminalSafe(view.LastMessage(), LineBreaks::Keep) << "\n";
      return ReportFailure(options,
                           {"packet-build",
                            "no settings packet fits the device's settings unit; "
                            "nothing was sent to the device"},
                           out, err);
    case MenuSettingsOutcome::Stopped:
      // Ctrl+C ended the schema download; its task has been posted.
      session.window.RunPending();
      session.LeaveIfInterrupted();
      return 1;  // not reached
    case MenuSettingsOutcome::Cancelled:
      if (play->Refused()) {
        return kExitBadUsage;
      }
      if (play->Failed()) {
        return 1;
      }
      play->PrintShown(options.json, out);
      return 0;
    case MenuSettingsOutcome::Unchanged:
      play->PrintWritten(false, "Nothing changed; nothing was written.", options.json, out);
      return 0;
    case MenuSettingsOutcome::Started:
      break;
  }
  if (!state.writeRefusal.empty()) {
    err << "korvan: " << TerminalSafe(state.writeRefusal) << "; nothing was written.\n";
  }
  const bool written = state.updatePhase == UpdatePhase::Finished && !state.updateFailed &&
                       view.LastMessage() == kSettingsLoadedText;
  const std::string message = state.updatePhase == UpdatePhase::Parked
                                  ? std::string(view.Status().text)
                                  : view.LastMessage();
  play->PrintWritten(written, message, options.json, out);
  return written ? 0 : 1;
}

}  // namespace korvan::cli
