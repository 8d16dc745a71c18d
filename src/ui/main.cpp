// korvan-updater: the window. Options as the command line's: where the drives come from and
// where the working files go.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/snglinst.h>
#include <wx/utils.h>
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/addresses.h"
#include "app/planted_links.h"
#include "frontend/device_source.h"
#include "frontend/process_arguments.h"
#include "frontend/source_options.h"
#include "frontend/version.h"
#include "sources/program_folder.h"
#include "ui/updater_app.h"
#include "workdir/run_lock.h"

namespace {

constexpr int kBadArguments = 2;
constexpr int kNoDisplay = 3;
constexpr int kBusyFolder = 4;  // another run holds the working folder

bool HaveDisplay() {
#ifdef _WIN32
  return true;  // a Windows session always has its desktop
#else
  return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Korvan Updater: the window that identifies, updates and sets up Korvan radar "
      "detectors over USB.",
      "korvan-updater"};
  // "/x" is a path or a value here, never an option: CLI11 would read it as one on Windows.
  app.allow_windows_style_options(false);
  korvan::frontend::SourceOptionTexts texts;
  korvan::frontend::AddSourceOptions(app, texts);
  korvan::frontend::AddVersionFlag(app, "korvan-updater");
  std::string siteUrl(korvan::kMakerSiteUrl);
  app.add_option("--site", siteUrl, "The maker's site, opened by a click on the logo")
      ->type_name("URL");
  std::vector<std::string> arguments = korvan::frontend::Utf8Arguments(argc, argv);
  std::vector<char*> utf8Argv = korvan::frontend::ArgvOf(arguments);
  try {
    app.parse(static_cast<int>(arguments.size()), utf8Argv.data());
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  korvan::frontend::GlobalOptions options;
  if (!korvan::frontend::ResolveSourceOptions(texts, options, "korvan-updater", std::cerr)) {
    return kBadArguments;
  }

  // One window per user: a second start ends at once, silently.
  // The lock lives in the user's runtime folder when there is one, else in the home folder.
  wxSingleInstanceChecker instance;
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (instance.Create("Korvan Updater", runtimeDir != nullptr ? runtimeDir : "") &&
      instance.IsAnotherRunning()) {
    return 0;
  }

  if (!HaveDisplay()) {
    std::cerr << "korvan-updater: no display. Start it from a desktop session, or without one "
                 "under a virtual display:\n"
                 "  xvfb-run -a korvan-updater --simulate 26\n"
                 "The command line `korvan` does the same work without a window.\n";
    return kNoDisplay;
  }

  korvan::ui::AppOptions appOptions;
  // A folder the window cannot have is said on the standard error and in a box (started from a
  // desktop, nobody reads the standard error), and the program ends with `status`.
  const auto refuse = [&](const std::string& message, int status) {
    std::cerr << "korvan-updater: " << message << "\n";
    appOptions.refusedFolderMessage = message;
    wxApp::SetInstance(new korvan::ui::CDahlia_UpdaterApp(std::move(appOptions)));
    wxEntry(argc, argv);
    return status;
  };
  std::string error;
  const auto folder = korvan::PrepareProgramFolder(options.workdir, error);
  if (!folder) {
    return refuse(error, kBadArguments);
  }
  appOptions.programFolder = *folder;
  // The folder is this window's for as long as it is open: the lock lives until main ends.
  auto folderLock = korvan::workdir::TakeRunLock(*folder, "korvan-updater");
  using Outcome = korvan::workdir::RunLockAttempt::Outcome;
  if (folderLock.outcome != Outcome::Taken) {
    return refuse(folderLock.message,
                  folderLock.outcome == Outcome::Busy ? kBusyFolder : kBadArguments);
  }
  if (auto link = korvan::FindPlantedLink(*folder)) {
    return refuse(*link, kBadArguments);
  }
  appOptions.host = korvan::frontend::MakeDiskHost(options, "korvan-updater", std::cerr);
  if (!appOptions.host) {
    return kBadArguments;
  }
  appOptions.siteUrl = siteUrl;
  appOptions.serverUrl = options.serverUrl;
  appOptions.backups.keep = options.backups;
  appOptions.backups.programVersion = korvan::frontend::kProgramVersion;

  wxApp::SetInstance(new korvan::ui::CDahlia_UpdaterApp(std::move(appOptions)));
  return wxEntry(argc, argv);
}
