#include <charconv>
#include <chrono>
#include <optional>
#include <thread>

#include "workdir/run_lock.h"

namespace korvan::workdir {

namespace {

struct Holder {
  std::string_view program;
  long pid = 0;
};

// "korvan-updater 4711\n" read as its program and pid; nothing when the text is not that.
std::optional<Holder> ParseHolder(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  const auto space = text.rfind(' ');
  if (space == std::string_view::npos || space == 0) {
    return std::nullopt;
  }
  Holder holder;
  holder.program = text.substr(0, space);
  const std::string_view digits = text.substr(space + 1);
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), holder.pid);
  if (error != std::errc() || end != digits.data() + digits.size() || holder.pid <= 0) {
    return std::nullopt;
  }
  // Only a program name of ours is repeated: the file is in a folder others may have written.
  for (const char c : holder.program) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (!plain) {
      return std::nullopt;
    }
  }
  return holder;
}

}  // namespace

std::string DescribeHolder(std::string_view text) {
  const auto holder = ParseHolder(text);
  if (!holder) {
    return "another program";
  }
  return std::string(holder->program) + ", pid " + std::to_string(holder->pid);
}

std::string NameTheHolder(const std::function<std::string()>& readHead,
                          const std::function<bool(long)>& isRunning) {
  // The holder writes its line just after it takes the lock, and the line of a holder that has
  // ended stays in the file until the next one writes: a run refused in between would name
  // nobody, or a program that is gone. The line is read again for a moment until it names a
  // running program.
  constexpr int kTries = 20;
  constexpr auto kPause = std::chrono::milliseconds(10);
  for (int attempt = 1;; ++attempt) {
    const std::string text = readHead();
    const auto holder = ParseHolder(text);
    if (holder && isRunning(holder->pid)) {
      return DescribeHolder(text);
    }
    if (attempt == kTries) {
      return "another program";
    }
    std::this_thread::sleep_for(kPause);
  }
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

RunLockAttempt LockFailure(const std::filesystem::path& folder, const std::string& what) {
  RunLockAttempt attempt;
  attempt.outcome = RunLockAttempt::Outcome::Failed;
  attempt.message = "cannot lock the working folder " + PathText(folder) + ": " + what;
  return attempt;
}

std::string BusyFolderMessage(const std::filesystem::path& folder, std::string_view holder) {
  return "the working folder " + PathText(folder) + " is in use by another run (" +
         std::string(holder) +
         "); give this run its own --workdir, or update several devices with update --all";
}

}  // namespace korvan::workdir
