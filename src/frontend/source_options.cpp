/*
 * Registers the options that choose the device source, working folder, backups and server, then
 * turns their raw texts into GlobalOptions. AddSourceOptions has CLI11 store each value as given
 * in SourceOptionTexts. ResolveSourceOptions must run after parsing: it checks each value in order
 * and stops at the first bad one, writing "program: reason" to `err` and returning false. The
 * order matters: --sim-latency and the fault variable are only accepted once --simulate and
 * --device-dir have been resolved into `options`.
 */
#include "frontend/source_options.h"

#include <cstdlib>

#include "app/addresses.h"
#include "emulator/command_latency.h"
#include "frontend/number_option.h"
#include "frontend/translation.h"
#include "frontend/version.h"

namespace korvan::frontend {

void AddSourceOptions(CLI::App& app, SourceOptionTexts& texts) {
  app.add_option("--simulate", texts.simulate,
                 Tr("Use a built-in simulated device of this raw type byte (decimal or 0x hex) as "
                    "drive 2"))
      ->type_name("TYPE");
  app.add_option("--device-dir", texts.deviceDirs,
                 Tr("Use a device folder as drive N (default 2); may be repeated"))
      ->type_name("DIR[@N]");
  app.add_option("--sim-latency", texts.simLatency,
                 Tr("Simulated devices take this long per command (a real one: about 1000)"))
      ->type_name("MICROSECONDS");
  app.add_option("--workdir", texts.workdir, Tr("Folder for working files"))->type_name("DIR");
  // CLI11 applies this range check while parsing, so ResolveSourceOptions copies the backups count
  // without checking it again.
  app.add_option("--backups", texts.backups,
                 Tr("Backups of the device's memories kept per model in the working folder's "
                    "backups folder, saved before anything is written (default 5; 0: none)"))
      ->type_name("N")
      ->check(WholeNumberFrom(0, kMostBackupsKept));
  app.add_option("--server", texts.server,
                 Tr("The update server's download directory (default: $KORVAN_SERVER, else the "
                    "maker's)"))
      ->type_name("URL");
}

void AddVersionFlag(CLI::App& app, std::string_view program) {
  app.set_version_flag("--version", std::string(program) + " " + std::string(kProgramVersion),
                       Tr("Print the version and exit"));
}

bool ResolveSourceOptions(const SourceOptionTexts& texts, GlobalOptions& options,
                          std::string_view program, std::ostream& err) {
  // An empty text means the option was not given, and simulateType stays unset.
  if (!texts.simulate.empty()) {
    options.simulateType = ParseTypeByte(texts.simulate);
    if (!options.simulateType) {
      err << program
          << ": "
          // TRANSLATORS: {1} is the value given to the option --simulate.
          << Tr("--simulate {1}: expected a type byte from 0 to 255 (decimal or 0x hex)",
                {texts.simulate})
          << "\n";
      return false;
    }
  }
  // Each --device-dir is added in the order given; the first bad one stops the whole resolution.
  for (const auto& text : texts.deviceDirs) {
    std::string error;
    const auto dir = ParseDeviceDir(text, error);
    if (!dir) {
      err << program << ": " << error << "\n";
      return false;
    }
    options.deviceDirs.push_back(*dir);
  }
  // The latency is parsed first, so a malformed value is reported even when no simulated device is
  // chosen.
  if (!texts.simLatency.empty()) {
    std::string error;
    options.simLatency = emu::ParseCommandLatency(texts.simLatency, error);
    if (!options.simLatency) {
      err << program << ": --sim-latency " << error << "\n";
      return false;
    }
    // This relies on simulateType and deviceDirs having been filled in above.
    if (!options.Simulated()) {
      err << program << ": "
          << Tr("--sim-latency slows simulated devices only; give --simulate or --device-dir")
          << "\n";
      return false;
    }
  }
  if (!texts.workdir.empty()) {
    options.workdir = texts.workdir;
  }
  options.backups = texts.backups;
  std::string error;
  // When KORVAN_SERVER is unset, getenv gives nullptr, which is passed on as it is.
  const auto server = ResolveServerUrl(texts.server, std::getenv(kServerUrlVariable), error);
  if (!server) {
    err << program << ": " << error << "\n";
    return false;
  }
  options.serverUrl = *server;
  const char* fault = std::getenv(kSimulateFaultVariable);
  // The fault variable is ignored when it is empty or there is no simulated device, so it can stay
  // set in the environment during runs with real devices.
  if (fault != nullptr && *fault != '\0' && options.Simulated()) {
    options.simulateFault = ParseSimulatedFault(fault, error);
    if (!options.simulateFault) {
      err << program << ": " << error << "\n";
      return false;
    }
  }
  // On a false return, the fields set before the failing step are left in `options`.
  return true;
}

}  // namespace korvan::frontend
