// The command line speaks the user's language: its own reasons in Russian under a Russian
// locale, in English under any other, while what scripts read (exit statuses, error codes, the
// JSON answers) and the window's own texts stay the same in every language.
#include <gtest/gtest.h>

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

struct Said {
  std::optional<int> status;
  std::string text;  // stdout and stderr
};

class CliLanguageTest : public ::testing::Test {
 protected:
  // korvan with `args` under the locale variables `locale` ("NAME=value"); every other locale
  // variable of this process is left out.
  Said Korvan(const std::vector<std::string>& locale, std::vector<std::string> args) {
    std::vector<std::string> env{"LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES"};
    env.insert(env.end(), locale.begin(), locale.end());
    args.insert(args.begin(), {"--workdir", (dir.path() / "work").string()});
    const fs::path log = dir.path() / "said.txt";
    const pid_t pid = testing::StartProcess(KORVAN_CLI, args, testing::Environment(env), log);
    Said said;
    if (pid > 0) {
      said.status = testing::WaitExit(pid, 60s);
    }
    said.text = testing::ReadText(log);
    return said;
  }

  testing::ScopedTempDir dir{"korvan_language"};
};

const std::vector<std::string> kRussian{"LANG=ru_RU.UTF-8"};

TEST_F(CliLanguageTest, ARussianLocaleGetsRussianReasonsAndAnyOtherEnglishOnes) {
  const std::string missing = (dir.path() / "missing.bin").string();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string english;
    std::string russian;
  } commands[] = {
      {{"--simulate", "26", "check", missing},
       1,
       "korvan: the update file '" + missing + "' does not exist",
       "korvan: файл обновления '" + missing + "' не существует"},
      {{"frobnicate"},
       2,
       "korvan: unknown command 'frobnicate'; the commands are probe, detect,",
       "korvan: неизвестная команда 'frobnicate'; команды: probe, detect,"},
      {{"history", "--last", "0"},
       2,
       "korvan: --last: 0 is not a whole number from 1 to ",
       "korvan: --last: 0 — не целое число от 1 до "},
  };
  const struct {
    std::vector<std::string> locale;
    bool russian;
  } locales[] = {
      {kRussian, true},
      {{"LC_MESSAGES=ru_RU.UTF-8"}, true},
      {{"LANG=C.UTF-8", "LC_ALL=ru_RU.UTF-8"}, true},
      {{"LANG=C.UTF-8"}, false},
      {{}, false},
      {{"LANG=ru_RU.UTF-8", "LC_ALL=C"}, false},
      {{"LANG=de_DE.UTF-8"}, false},  // no catalogue (and on most machines no locale)
  };
  for (const auto& command : commands) {
    for (const auto& [locale, russian] : locales) {
      const std::string context = command.args.front() + " " + ::testing::PrintToString(locale);
      const Said said = Korvan(locale, command.args);
      EXPECT_EQ(said.status, command.status) << context;
      const std::string& expected = russian ? command.russian : command.english;
      const std::string& other = russian ? command.english : command.russian;
      EXPECT_NE(said.text.find(expected), std::string::npos) << context << "\n" << said.text;
      EXPECT_EQ(said.text.find(other), std::string::npos) << context << "\n" << said.text;
    }
  }
}

// Scripts read the same JSON in every language: the code, the exit status and every value but
// the reason meant for people.
TEST_F(CliLanguageTest, WhatScriptsReadIsTheSameInEveryLanguage) {
  const std::string missing = (dir.path() / "missing.bin").string();
  const Said english = Korvan({"LANG=C.UTF-8"}, {"--simulate", "26", "--json", "check", missing});
  const Said russian = Korvan(kRussian, {"--simulate", "26", "--json", "check", missing});
  EXPECT_EQ(english.status, 1);
  EXPECT_EQ(russian.status, 1);
  for (const Said* said : {&english, &russian}) {
    EXPECT_NE(said->text.find(R"("code": "file-missing")"), std::string::npos) << said->text;
  }
  EXPECT_NE(russian.text.find(R"("reason": "файл обновления ')"), std::string::npos)
      << russian.text;

  const std::vector<std::string> detect{"--simulate", "26", "detect", "--json", "--once"};
  const Said detectedInEnglish = Korvan({"LANG=C.UTF-8"}, detect);
  const Said detectedInRussian = Korvan(kRussian, detect);
  EXPECT_EQ(detectedInEnglish.status, 0);
  EXPECT_EQ(detectedInRussian.text, detectedInEnglish.text);
}

}  // namespace
}  // namespace korvan
