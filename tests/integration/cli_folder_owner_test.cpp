// The working folder must be its user's own: the program run as another user (through setpriv)
// refuses a folder it does not own, and any user refuses one that others may write, before
// anything is read or written. What a run makes there is its user's alone (0700 and 0600).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uid_t kOtherUser = 4321;

struct KorvanRun {
  std::optional<int> status;
  std::string said;
};

// korvan with `args`, as the user `uid` when given (through setpriv), else as this one.
KorvanRun Korvan(const std::vector<std::string>& args, const fs::path& log,
                 std::optional<uid_t> uid = std::nullopt) {
  std::vector<std::string> all;
  std::string program = KORVAN_CLI;
  if (uid) {
    const std::string id = std::to_string(*uid);
    all = {"--reuid", id, "--regid", id, "--clear-groups", program};
    program = "/usr/bin/setpriv";
  }
  all.insert(all.end(), args.begin(), args.end());
  const pid_t pid = testing::StartProcess(program, all, testing::Environment({}), log);
  KorvanRun run;
  if (pid > 0) {
    run.status = testing::WaitExit(pid, 30s);
  }
  run.said = testing::ReadText(log);
  return run;
}

mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(CliFolderOwnerTest, AFolderOfAnotherUserOrOpenToOthersIsRefused) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) {
    GTEST_SKIP() << "running as another user needs root and setpriv";
  }
  testing::ScopedTempDir home{"korvan_folder_owner"};
  // Every user may pass through to the folders below; the logs are written by the test itself.
  fs::permissions(home.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const fs::path work = home / "work";
  struct Case {
    const char* what;
    uid_t owner;
    fs::perms perms;
    std::optional<uid_t> runAs;
    std::string says;
  };
  const Case cases[] = {
      {"root's folder, run as another user", 0, fs::perms::owner_all, kOtherUser,
       "belongs to another user (uid 0)"},
      {"another user's folder, run as root", kOtherUser, fs::perms::owner_all, std::nullopt,
       "belongs to another user (uid 4321)"},
      {"the user's own, writable by everyone", kOtherUser, fs::perms::all, kOtherUser,
       "can be changed by other users (mode 0777)"},
      {"the user's own, writable by its group", 0, fs::perms::owner_all | fs::perms::group_all,
       std::nullopt, "can be changed by other users (mode 0770)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work);
    fs::create_directory(work);
    ASSERT_EQ(::chown(work.c_str(), c.owner, c.owner), 0);
    fs::permissions(work, c.perms);
    const KorvanRun run =
        Korvan({"--workdir", work.string(), "--simulate", "26", "detect", "--once"},
               home / "run.log", c.runAs);
    EXPECT_EQ(run.status, std::optional<int>(1)) << run.said;
    EXPECT_NE(run.said.find("korvan: the working folder " + work.string() + " "), std::string::npos)
        << run.said;
    EXPECT_NE(run.said.find(c.says), std::string::npos) << run.said;
    EXPECT_TRUE(fs::is_empty(work)) << "the refused run wrote in the folder";
  }
}

TEST(CliFolderOwnerTest, WhatARunMakesIsItsUsersAlone) {
  testing::ScopedTempDir home{"korvan_folder_modes"};
  const fs::path work = home / "new" / "work";
  const KorvanRun run = Korvan({"--workdir", work.string(), "--simulate", "26", "detect", "--once"},
                               home / "run.log");
  ASSERT_EQ(run.status, std::optional<int>(0)) << run.said;
  EXPECT_EQ(ModeOf(work), 0700u);
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(ModeOf(entry.path()), entry.is_directory() ? 0700u : 0600u);
  }
}

}  // namespace
}  // namespace korvan
