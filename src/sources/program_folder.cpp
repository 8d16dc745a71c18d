/*
 * Finds, creates and names the working folder. On Linux DefaultProgramFolder only reads the
 * environment: XDG_DATA_HOME, then HOME/.local/share, then the current folder. On Windows it first
 * tries to create a probe file beside the executable, through ChooseBesideOrLocal, and otherwise
 * falls back under LOCALAPPDATA. PrepareProgramFolder takes the user's choice or that default, and
 * the workdir helpers then make the folder and check that it is the user's own, so the caller gets
 * either a folder that passed both steps or an error text.
 */
#include "sources/program_folder.h"

#include "workdir/own_folder.h"
#include "workdir/working_files.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvan {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderName = "korvan-updater";
constexpr std::wstring_view kWindowsFolderName = L"Korvan Updater";

#ifndef _WIN32
// Answers nullopt for an unset, empty or relative value, so the caller moves on to its next
// candidate; for example XDG_DATA_HOME=data is ignored and HOME is tried next.
std::optional<fs::path> EnvPath(const char* name) {
  const char* value = std::getenv(name);
  // Relative XDG paths are invalid and must be ignored.
  if (value == nullptr || *value == '\0' || fs::path(value).is_relative()) {
    return std::nullopt;
  }
  return fs::path(value);
}
#endif

// Whether a new file can be made in `folder`: the test Windows itself would apply, with the
// user's rights, the folder's permissions and any virtualisation taken into account.
bool CanCreateFilesIn(const fs::path& folder) {
  // The steady-clock tick count keeps the probe name apart from files already in the folder. The
  // probe is removed whether or not it was made, and only the success of the open counts.
  const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  const fs::path probe = folder / (".korvan-write-test-" + std::to_string(stamp));
  bool made = false;
  {
    std::ofstream out(probe, std::ios::binary | std::ios::trunc);
    made = static_cast<bool>(out);
  }
  std::error_code ignored;
  fs::remove(probe, ignored);
  return made;
}

#ifdef _WIN32
std::optional<fs::path> ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    // GetModuleFileNameW returns the full buffer size when it cut the path short, so only a length
    // below the buffer size means the whole path was read. Otherwise the buffer doubles (260, 520,
    // ...) and the call is repeated.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return std::nullopt;
    }
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

std::optional<fs::path> LocalAppData() {
  const wchar_t* value = _wgetenv(L"LOCALAPPDATA");
  if (value == nullptr || *value == L'\0' || fs::path(value).is_relative()) {
    return std::nullopt;
  }
  return fs::path(value);
}
#endif

}  // namespace

fs::path ChooseBesideOrLocal(const fs::path& executableFolder,
                             const std::optional<fs::path>& localAppData) {
  if (!executableFolder.empty() && CanCreateFilesIn(executableFolder)) {
    return executableFolder;
  }
  return (localAppData ? *localAppData : fs::current_path()) / kWindowsFolderName;
}

fs::path DefaultProgramFolder() {
#ifdef _WIN32
  return ChooseBesideOrLocal(ExecutableFolder().value_or(fs::path()), LocalAppData());
#else
  if (const auto data = EnvPath("XDG_DATA_HOME")) {
    return *data / kFolderName;
  }
  if (const auto home = EnvPath("HOME")) {
    return *home / ".local" / "share" / kFolderName;
  }
  return fs::current_path() / kFolderName;
#endif
}

std::optional<fs::path> PrepareProgramFolder(const std::optional<fs::path>& chosen,
                                             std::string& error) {
  const fs::path folder = chosen ? fs::absolute(*chosen) : DefaultProgramFolder();
  if (auto reason = workdir::MakeOwnFolder(folder)) {
    error = std::move(*reason);
    return std::nullopt;
  }
  if (auto reason = workdir::CheckOwnFolder(folder)) {
    error = std::move(*reason);
    return std::nullopt;
  }
  return folder;
}

std::string ProgramFolder(const fs::path& folder) {
  std::string text = folder.string();
  // '/' ends a folder name on Windows too.
  if (text.empty() || (text.back() != '/' && text.back() != fs::path::preferred_separator)) {
    text += fs::path::preferred_separator;
  }
  return text;
}

std::string ProgramFolderFile(const fs::path& folder, std::string_view name) {
  return ProgramFolder(folder) + std::string(name);
}

bool RemoveFolderTree(const fs::path& path) {
  if (path.empty() || !path.has_parent_path()) {
    return false;
  }
  const fs::path parent = path.parent_path();
  const std::string step = workdir::LastStep(path);
  // Anything KindOf does not report as Folder, a missing entry included, answers false and is left
  // untouched.
  if (workdir::KindOf(parent, step) != workdir::EntryKind::Folder) {
    return false;
  }
  // True needs both a falsy result from RemoveTree and the folder being Missing afterwards, since
  // entries that could not be deleted keep it in place.
  return !workdir::RemoveTree(parent, step) &&
         workdir::KindOf(parent, step) == workdir::EntryKind::Missing;
}

}  // namespace korvan
