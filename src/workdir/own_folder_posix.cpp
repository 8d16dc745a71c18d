// The owner and mode checks of the working folder on POSIX systems.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "workdir/os_error_text.h"
#include "workdir/own_folder.h"
#include "workdir/run_lock.h"

namespace korvan::workdir {

namespace {

std::string OctalMode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

// The checks run in this order and the first that fails answers; stat follows a link at `folder`,
// so what it points to is checked, and its owner is compared with the effective uid.
std::optional<std::string> CheckOwnFolder(const std::filesystem::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    return "cannot use the working folder " + PathText(folder) + ": " + OsErrorText(errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return "cannot use the working folder " + PathText(folder) + ": not a folder";
  }
  if (st.st_uid != ::geteuid()) {
    return "the working folder " + PathText(folder) + " belongs to another user (uid " +
           std::to_string(st.st_uid) +
           "), who could change what this program writes to a device; use a folder of your own "
           "with --workdir";
  }
  // Mode 0775 sets S_IWGRP and is refused; 0755 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "the working folder " + PathText(folder) + " can be changed by other users (mode " +
           OctalMode(st.st_mode) + "); make it yours alone (chmod go-w " + PathText(folder) +
           ") or use another folder with --workdir";
  }
  return std::nullopt;
}

// Parents are made with errors ignored, since the mkdir and is_directory below report; only the
// last folder is asked for 0700 (less the umask), and EEXIST lets an existing one on to the
// is_directory check.
std::optional<std::string> MakeOwnFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), ec);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot make the working folder " + PathText(folder) + ": " + OsErrorText(errno);
  }
  if (!std::filesystem::is_directory(folder, ec)) {
    return "cannot use the working folder " + PathText(folder) +
           (ec ? ": " + ec.message() : std::string(": not a folder"));
  }
  return std::nullopt;
}

}  // namespace korvan::workdir
