#include "cli/korvan_cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <sstream>

#include "cli/backups_command.h"
#include "cli/command_failure.h"
#include "cli/detect_command.h"
#include "cli/download_commands.h"
#include "cli/history_command.h"
#include "cli/probe_command.h"
#include "cli/restore_command.h"
#include "cli/settings_command_line.h"
#include "cli/terminal_text.h"
#include "cli/text_columns.h"
#include "cli/update_all_command.h"
#include "cli/update_commands.h"
#include "frontend/device_source.h"
#include "frontend/global_options.h"
#include "frontend/number_option.h"
#include "frontend/source_options.h"
#include "frontend/translation.h"
#include "sources/curl_http_client.h"

namespace korvan::cli {

using frontend::Tr;
using frontend::TrLater;

namespace {

// CLI11's help layout, with the descriptions lined up by the characters a terminal shows instead
// of by bytes: what stands before them may be translated, and so Cyrillic ("N:от 0 до 25").
class HelpFormatter : public CLI::Formatter {
 public:
  std::string make_option(const CLI::Option* option, bool isPositional) const override {
    const std::string name =
        "  " + make_option_name(option, isPositional) + make_option_opts(option);
    const std::string description = make_option_desc(option);
    const size_t width = get_column_width();
    std::string line = Padded(name, width);
    if (!description.empty()) {
      if (Columns(name) >= width) {
        line += "\n" + std::string(width, ' ');
      }
      for (const char c : description) {
        line += c;
        if (c == '\n') {
          line += std::string(width, ' ');
        }
      }
    }
    return line + "\n";
  }
};

// CLI11's own words in the help: the labels of its formatter, which every command shares.
constexpr const char* kHelpLabels[] = {
    // TRANSLATORS: the start of the help's first line, "Usage: korvan [OPTIONS] SUBCOMMAND".
    TrLater("Usage"),
    // TRANSLATORS: in the help's usage line, where the options go: "korvan [OPTIONS] SUBCOMMAND".
    TrLater("OPTIONS"),
    // TRANSLATORS: in the help's usage line, where the command's name goes (one command).
    TrLater("SUBCOMMAND"),
    // TRANSLATORS: in the help's usage line, where the commands' names go (several commands).
    TrLater("SUBCOMMANDS"),
    // TRANSLATORS: heading of the help's list of arguments given without an option name (FILE).
    TrLater("Positionals"),
    // TRANSLATORS: after an argument in the help: it must be given ("FILE TEXT REQUIRED").
    TrLater("REQUIRED"),
};

// The rest of CLI11's words in the help of `app` and of each of its commands: the headings of
// the option and command lists and the help flag's text. Called once every command is added: a
// command takes its help flag from its parent in CLI11's default group.
void TranslateHelpGroups(CLI::App& app) {
  for (CLI::Option* option : app.get_options()) {
    if (option->get_group() == "Options") {
      // TRANSLATORS: heading of the help's list of options.
      option->group(Tr("Options"));
    }
  }
  if (CLI::Option* help = app.get_help_ptr()) {
    help->description(Tr("Print this help message and exit"));
  }
  for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    if (command->get_group() == "Subcommands") {
      // TRANSLATORS: heading of the help's list of commands (probe, detect, update, ...).
      command->group(Tr("Subcommands"));
    }
    TranslateHelpGroups(*command);
  }
}

void TranslateHelp(CLI::App& app) {
  const auto formatter = app.get_formatter();
  for (const char* label : kHelpLabels) {
    formatter->label(label, Tr(label));
  }
  TranslateHelpGroups(app);
}

}  // namespace

int RunKorvan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              bool errIsTerminal) {
  CLI::App app{Tr("Korvan Updater: identify, update and set up Korvan radar detectors over USB."),
               "korvan"};
  // Before any command is added: each takes its parent's formatter.
  app.formatter(std::make_shared<HelpFormatter>());
  // "/x" is a path or a value here, never an option: CLI11 would read it as one on Windows.
  app.allow_windows_style_options(false);
  // Global options are accepted after the command name too ("korvan probe --json").
  app.fallthrough();
  app.require_subcommand(1);

  frontend::GlobalOptions options;
  options.progressOnTerminal = errIsTerminal;
  frontend::SourceOptionTexts sourceTexts;
  frontend::AddSourceOptions(app, sourceTexts);
  frontend::AddVersionFlag(app, "korvan");
  app.add_flag("--json", options.json, Tr("Print machine-readable JSON"));
  int drive = -1;
  CLI::Option* driveOption =
      app.add_option(
             "--drive", drive,
             Tr("Look for the device on drive N alone (see probe); for every device command"))
          ->type_name("N")
          ->check(frontend::WholeNumberFrom(kFirstDrive, kLastDrive));

  CLI::App* probe =
      app.add_subcommand("probe", Tr("Scan drives 0-25 once and list every device that answers"));
  DetectOptions detectOptions;
  CLI::App* detect = app.add_subcommand(
      "detect", Tr("Find the device, read its memories and show model and versions"));
  detect->add_flag("--once", detectOptions.once,
                   Tr("Scan once; exit 1 when no device answers instead of searching on"));
  detect->add_flag("--service", detectOptions.service,
                   Tr("Service mode: also show the second version of type 8 devices"));
  CheckOptions checkOptions;
  std::string checkType;
  CLI::App* check = app.add_subcommand(
      "check", Tr("Judge an update file as the Open button does, for the device or a model"));
  check->add_option("FILE", checkOptions.file, Tr("The update file (.bin)"))->required();
  check->add_option("--type", checkType, Tr("Judge it for this model code instead of a device"))
      ->type_name("N");
  DiffOptions diffOptions;
  CLI::App* diff = app.add_subcommand(
      "diff", Tr("Dry run: what an update with FILE would write, per component; writes nothing"));
  diff->add_option("FILE", diffOptions.file, Tr("The update file (.bin)"))->required();
  UpdateOptions updateOptions;
  bool noVerify = false;
  CLI::App* update = app.add_subcommand(
      "update", Tr("Write an update file to the device, every unit read back and verified"));
  update->add_option("FILE", updateOptions.file, Tr("The update file (.bin)"))->required();
  update->add_flag("--no-verify", noVerify, Tr("Skip the read-back of each whole region"));
  update->add_flag("--quiet", updateOptions.quiet, Tr("No live progress line"));
  update->add_flag("--all", updateOptions.all,
                   Tr("Update every attached device of the file's model at once, one line each"));

  FetchOptions fetchOptions;
  std::string fetchType;
  int fetchCountry = 0;
  int fetchVoice = -1;
  CLI::App* fetch = app.add_subcommand(
      "fetch",
      Tr("Download and unpack the newest server package for the device (or a model) and choose "
         "its update file, without writing to a device"));
  fetch->add_option("--type", fetchType, Tr("For this model code instead of a detected device"))
      ->type_name("N");
  fetch->add_option("--country", fetchCountry, Tr("Package country: 3 Russia, 12 Uzbekistan"))
      ->type_name("C");
  fetch->add_option("--voice", fetchVoice, Tr("The voice list's item data (default: the first)"))
      ->type_name("K");
  DownloadOptions downloadOptions;
  int downloadCountry = 0;
  int downloadVoice = -1;
  bool downloadNoVerify = false;
  CLI::App* download = app.add_subcommand(
      "download", Tr("The Download button: the newest server package written to the device"));
  download->add_option("--country", downloadCountry, Tr("Package country: 3 Russia, 12 Uzbekistan"))
      ->type_name("C");
  download
      ->add_option("--voice", downloadVoice, Tr("The voice list's item data (default: the first)"))
      ->type_name("K");
  download->add_flag("--no-verify", downloadNoVerify,
                     Tr("Skip the read-back of each whole region"));
  download->add_flag("--quiet", downloadOptions.quiet, Tr("No live progress line"));

  RestoreOptions restoreOptions;
  CLI::App* restore = app.add_subcommand(
      "restore", Tr("Write a backup of the device's memories back into it, every unit verified"));
  restore
      ->add_option("BACKUP_DIR", restoreOptions.backupDir, Tr("A backup folder (DIR/backups/...)"))
      ->required();
  restore->add_flag("--quiet", restoreOptions.quiet, Tr("No live progress line"));

  SettingsCommandLine settings(app);

  HistoryOptions historyOptions;
  CLI::App* history = app.add_subcommand(
      "history", Tr("List the runs recorded in the working folder (detections, updates, ...)"));
  history->add_option("--last", historyOptions.last, Tr("Only the last N runs"))
      ->type_name("N")
      ->check(frontend::WholeNumberFrom(1, 1'000'000'000));

  BackupsOptions backupsOptions;
  CLI::App* backups = app.add_subcommand(
      "backups", Tr("List the backups of the working folder: model, versions, time, drive, size"));
  CLI::App* backupsRemove = backups->add_subcommand(
      "remove", Tr("Delete a backup folder (never while a run holds the folder)"));
  std::string backupToRemove;
  backupsRemove
      ->add_option("FOLDER", backupToRemove, Tr("A backup folder, as korvan backups lists it"))
      ->required();
  TranslateHelp(app);

  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion& version) {
    out << version.what() << "\n";
    return 0;
  } catch (const CLI::ParseError& e) {
    // A word the parser could not place, with no command given: a command misspelt.
    const std::vector<std::string> left = app.remaining();
    const auto word = std::find_if(left.begin(), left.end(),
                                   [](const std::string& arg) { return !arg.starts_with('-'); });
    if (app.get_subcommands().empty() && word != left.end()) {
      std::string commands;
      for (const CLI::App* command : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : ", ") + command->get_name();
      }
      err << "korvan: "
          // TRANSLATORS: {1} is the word given, {2} the command names: "probe, detect, check, ...".
          << Tr("unknown command '{1}'; the commands are {2}", {TerminalSafe(*word), commands})
          << "\n";
    } else {
      err << "korvan: " << TerminalSafe(e.what()) << "\n";
    }
    err << Tr("Run 'korvan --help' for the commands and options.") << "\n";
    return kExitBadUsage;
  }

  // The shared option code quotes the values and paths given, and what a device folder holds;
  // its messages are printed escaped like every other outside text.
  std::ostringstream sourceErrors;
  const bool resolved =
      frontend::ResolveSourceOptions(sourceTexts, options, "korvan", sourceErrors);
  err << TerminalSafe(sourceErrors.str(), LineBreaks::Keep);
  if (!resolved) {
    return kExitBadUsage;
  }
  if (driveOption->count() > 0) {
    options.drive = drive;
  }

  if (history->parsed()) {
    return RunHistory(options, historyOptions, out, err);
  }
  if (backups->parsed()) {
    if (backupsRemove->parsed()) {
      backupsOptions.remove = backupToRemove;
    }
    return RunBackups(options, backupsOptions, out, err);
  }
  CurlHttpClient http;
  if (settings.Given() && !settings.NeedsDevice()) {
    return settings.Run(nullptr, http, options, out, err);
  }
  std::ostringstream hostErrors;
  auto host = frontend::MakeDiskHost(options, "korvan", hostErrors);
  err << TerminalSafe(hostErrors.str(), LineBreaks::Keep);
  if (!host) {
    return kExitBadUsage;
  }
  if (probe->parsed()) {
    return RunProbe(*host, options, out, err);
  }
  if (detect->parsed()) {
    return RunDetect(*host, options, detectOptions, out, err);
  }
  if (check->parsed()) {
    if (!checkType.empty()) {
      checkOptions.type = frontend::ParseTypeByte(checkType);
      if (!checkOptions.type) {
        err << "korvan: "
            // TRANSLATORS: {1} is the value given to the option --type.
            << Tr("--type {1}: expected a model code from 0 to 255", {TerminalSafe(checkType)})
            << "\n";
        return kExitBadUsage;
      }
    }
    return RunCheck(*host, options, checkOptions, out, err);
  }
  if (diff->parsed()) {
    return RunDiff(*host, options, diffOptions, out, err);
  }
  if (restore->parsed()) {
    return RunRestoreCommand(*host, options, restoreOptions, out, err);
  }
  if (update->parsed()) {
    updateOptions.verify = !noVerify;
    if (updateOptions.all) {
      return RunUpdateAll(*host, options, updateOptions, out, err);
    }
    return RunUpdate(*host, options, updateOptions, out, err);
  }
  // 0 is "not given"; what is given must be a country byte (ChoosePackage says which ones).
  const auto countryOption = [&err](int value, std::optional<uint8_t>& country) {
    if (value < 0 || value > 255) {
      // TRANSLATORS: {1} is the number given to the option --country.
      err << "korvan: " << Tr("--country {1}: expected 3 or 12", {std::to_string(value)}) << "\n";
      return false;
    }
    country = value == 0 ? std::nullopt : std::optional<uint8_t>(static_cast<uint8_t>(value));
    return true;
  };
  const auto voiceOption = [](int value) {
    return value < 0 ? std::nullopt : std::optional<int>(value);
  };
  if (settings.Given()) {
    return settings.Run(host.get(), http, options, out, err);
  }
  if (fetch->parsed()) {
    if (!fetchType.empty()) {
      fetchOptions.type = frontend::ParseTypeByte(fetchType);
      if (!fetchOptions.type) {
        err << "korvan: "
            // TRANSLATORS: {1} is the value given to the option --type.
            << Tr("--type {1}: expected a model code from 0 to 255", {TerminalSafe(fetchType)})
            << "\n";
        return kExitBadUsage;
      }
    }
    if (!countryOption(fetchCountry, fetchOptions.country)) {
      return kExitBadUsage;
    }
    fetchOptions.voice = voiceOption(fetchVoice);
    return RunFetch(*host, http, options, fetchOptions, out, err);
  }
  if (download->parsed()) {
    if (!countryOption(downloadCountry, downloadOptions.country)) {
      return kExitBadUsage;
    }
    downloadOptions.voice = voiceOption(downloadVoice);
    downloadOptions.verify = !downloadNoVerify;
    return RunDownload(*host, http, options, downloadOptions, out, err);
  }
  return kExitBadUsage;
}

}  // namespace korvan::cli
