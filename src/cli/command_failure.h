// How a command that could not do its work says so: a plain reason on the standard error, and
// with --json an object on the standard output that scripts can tell apart by its code:
//   {"ok": false, "error": {"code": "file-missing", "reason": "..."}, ...}
// The codes are stable and listed in the README; the reason is for people.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "frontend/global_options.h"

namespace korvan::cli {

// The exit statuses of korvan besides 0: these two, kBusyFolderExit (3, console_session.h)
// and kInterruptedExit (130, interrupt_watch.h).
inline constexpr int kExitFailed = 1;    // the work failed, or what it needs is not there
inline constexpr int kExitBadUsage = 2;  // the command line itself is wrong

struct CommandFailure {
  std::string code;    // "no-device", "file-missing", ...
  std::string reason;  // names what it is about: the file, the server, the device, the folder
  int exit = kExitFailed;
};

// "korvan: " and the reason, escaped for the terminal, on `err`.
void SayFailure(const CommandFailure& failure, std::ostream& err);

// Says `failure` on `err` ("korvan: " and the reason, escaped for the terminal) and, with
// --json, prints on `out` the object above with `extra`'s members after "error". Returns the
// failure's exit status.
int ReportFailure(const frontend::GlobalOptions& options, const CommandFailure& failure,
                  std::ostream& out, std::ostream& err,
                  const nlohmann::ordered_json& extra = nlohmann::ordered_json::object());

// The "error" member of a JSON answer: {"code": ..., "reason": ...}.
nlohmann::ordered_json ErrorJson(const CommandFailure& failure);

// The head of a command's JSON answer: {"ok": true}, or {"ok": false, "error": {...}}; the
// command's own members go after it.
nlohmann::ordered_json AnswerJson(const std::optional<CommandFailure>& failure);

}  // namespace korvan::cli
