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
#include "frontend/translation.h"
#include "settings/parameters_ini.h"
#include "settings/settings_unit_writer.h"
#include "workdir/run_lock.h"
#include "workdir/working_files.h"

namespace korvan::cli {

using frontend::Tr;

int RunSettings(DiskHost& host, HttpClient& http, const frontend::GlobalOptions& options,
                const SettingsOptions& settings, std::ostream& out, std::ostream& err) {
  std::vector<Assignment> assignments;
  if (!ParseAssignments(settings.assignments, assignments, err)) {
    return kExitBadUsage;
  }
  if (settings.action == SettingsAction::Set && assignments.empty()) {
    // TRANSLATORS: "settings set" is the command and KEY=ENTRY the form of its arguments, both
    // as the user types them.
    err << "korvan: " << Tr("settings set: give at least one KEY=ENTRY") << '\n';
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
      err << "korvan: " << Tr("the device is busy; try again") << '\n';
      return 1;
    case MenuSettingsOutcome::CopiesIncomplete:
      // TRANSLATORS: {1} is why the settings could not be written.
      err << "korvan: " << Tr("{1}; nothing was written.", {TerminalSafe(state.writeRefusal)})
          << '\n';
      return 1;
    case MenuSettingsOutcome::ReadFailed:
      // TRANSLATORS: a sentence after the window's own message "Ошибка соединения!!"
      // (connection error).
      err << "korvan: " << kConnectionErrorText << ' ' << Tr("The settings unit could not be read.")
          << '\n';
      return 1;
    case MenuSettingsOutcome::IniFailed:
    case MenuSettingsOutcome::NotSaved: {
      const std::string why =
          workdir::KindOf(ini.parent_path(), workdir::LastStep(ini)) == workdir::EntryKind::Link
              // TRANSLATORS: {1} says which link stands in the way of writing the settings file.
              ? Tr("{1}; nothing was sent to the device.",
                   {TerminalSafe(workdir::LinkFailure(ini).message)})
              // TRANSLATORS: {1} is the settings file (Parameters.ini) in the working folder.
              : Tr("{1} could not be written; nothing was sent to the device.",
                   {TerminalSafe(workdir::PathText(ini))});
      err << "korvan: " << kFileOpenErrorText << ' ' << why << '\n';
      return 1;
    }
    case MenuSettingsOutcome::SchemaFailed: {
      // The box's text ("패킷 파싱 실패" and why), then what it was about in plain words.
      err << "korvan: " << TerminalSafe(view.LastMessage(), LineBreaks::Keep) << "\n";
      const CommandFailure failure =
          state.schemaPacketFailed
              ? CommandFailure{"packet-unparsable",
                               // TRANSLATORS: {1} is the schema's file or address, {2} what was
                               // wrong.
                               Tr("the device's settings do not fit the schema {1}: {2}; nothing "
                                  "was sent to the device",
                                  {state.schemaSource, state.schemaError})}
              : CommandFailure{
                    "schema-unavailable",
                    // TRANSLATORS: {1} is the schema's file or address, {2} what was wrong.
                    Tr("the settings schema {1} could not be used: {2}; nothing was "
                       "sent to the device",
                       {state.schemaSource, state.schemaError})};
      return ReportFailure(options, failure, out, err);
    }
    case MenuSettingsOutcome::PacketNotBuilt:
      err << "korvan: " << TerminalSafe(view.LastMessage(), LineBreaks::Keep) << "\n";
      return ReportFailure(
          options,
          {"packet-build", Tr("no settings packet fits the device's settings unit; "
                              "nothing was sent to the device")},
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
      play->PrintWritten(false, Tr("Nothing changed; nothing was written."), options.json, out);
      return 0;
    case MenuSettingsOutcome::Started:
      break;
  }
  if (!state.writeRefusal.empty()) {
    err << "korvan: " << Tr("{1}; nothing was written.", {TerminalSafe(state.writeRefusal)})
        << '\n';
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
