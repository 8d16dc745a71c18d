// The working files never follow a link: whatever is planted at a working file or folder (a
// link to a file or a folder outside, holding a user's own file), the operation is refused or
// removes the link itself, and nothing outside the working folder changes. Files and folders
// made are the user's alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "workdir/own_folder.h"
#include "workdir/working_files.h"

namespace korvan::workdir {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Whether this system makes symbolic links for real (wine says it does and makes nothing).
bool LinksWork(const fs::path& scratch) {
  std::error_code ec;
  fs::create_symlink(scratch / "nowhere", scratch / "probe-link", ec);
  const bool works = !ec && fs::is_symlink(fs::symlink_status(scratch / "probe-link", ec));
  fs::remove(scratch / "probe-link", ec);
  return works;
}

class WorkingFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("korvan-working-files-" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base_);
    work_ = base_ / "work";
    outside_ = base_ / "outside";
    fs::create_directories(work_);
    Put(outside_ / "notes.txt", "a user's own notes");
    Put(base_ / "bashrc", "the user's shell settings");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  // Everything outside the working folder, path and content.
  std::string Outside() const {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(outside_)) {
      all +=
          entry.path().string() + "=" + (entry.is_regular_file() ? Slurp(entry.path()) : "") + ";";
    }
    return all + "bashrc=" + Slurp(base_ / "bashrc");
  }
  fs::path base_, work_, outside_;
};

TEST_F(WorkingFilesTest, NothingIsWrittenOrRemovedThroughALink) {
  if (!LinksWork(base_)) {
    GTEST_SKIP() << "this system does not make symbolic links";
  }
  struct Case {
    const char* what;
    const char* at;  // the working name a link is planted at
    bool toFolder;   // the link points at the folder outside (else at the user's file)
    std::function<std::optional<Failure>(const fs::path& work)> run;
  };
  const auto openAs = [](Access access) {
    return [access](const fs::path& work) -> std::optional<Failure> {
      auto file = OpenFile(work, "TempFwData.bin", access);
      if (file) {
        file->WriteAt(0, "device memory", 13);
        return std::nullopt;
      }
      return file.failure;
    };
  };
  const Case cases[] = {
      {"open to update", "TempFwData.bin", false, openAs(Access::Update)},
      {"open to empty", "TempFwData.bin", false, openAs(Access::Truncate)},
      {"open to append", "TempFwData.bin", false, openAs(Access::Append)},
      {"open to read", "TempFwData.bin", false, openAs(Access::Read)},
      {"a file inside a linked folder", "update", true,
       [](const fs::path& work) { return WriteWholeFile(work, "update/version.txt", "1.2"); }},
      {"a folder made inside a linked folder", "backups", true,
       [](const fs::path& work) { return MakeFolders(work, "backups/26/20260101"); }},
      {"a file read through a linked folder", "update", true,
       [](const fs::path& work) {
         auto read = ReadWholeFile(work, "update/notes.txt");
         return read ? std::nullopt : std::optional(read.failure);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path link = work_ / c.at;
    fs::remove_all(link);
    if (c.toFolder) {
      fs::create_directory_symlink(outside_, link);
    } else {
      fs::create_symlink(base_ / "bashrc", link);
    }
    const std::string before = Outside();
    const auto failure = c.run(work_);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->link) << failure->message;
    EXPECT_NE(failure->message.find(c.at), std::string::npos) << failure->message;
    EXPECT_EQ(Outside(), before);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }
}

TEST_F(WorkingFilesTest, ReplacingIsRefusedAtALinkAndRemovingTakesTheLinkItself) {
  if (!LinksWork(base_)) {
    GTEST_SKIP() << "this system does not make symbolic links";
  }
  const std::string before = Outside();
  // A whole file written anew is refused at a link, at its name or at its ".part".
  for (const char* at : {"Parameters.ini", "Parameters.ini.part"}) {
    SCOPED_TRACE(at);
    fs::create_symlink(base_ / "bashrc", work_ / at);
    const auto failure = WriteWholeFile(work_, "Parameters.ini", "[Menu]\n");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->link) << failure->message;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(work_ / at)));
    fs::remove(work_ / at);
  }
  // Removing a file or a tree removes a link itself; a tree is never descended through one.
  fs::create_symlink(base_ / "bashrc", work_ / "TempImageData.bin");
  EXPECT_FALSE(RemoveFile(work_, "TempImageData.bin").has_value());
  fs::create_directories(work_ / "backups" / "26");
  fs::create_directory_symlink(outside_, work_ / "backups" / "26" / "20260101-120000");
  fs::create_directory_symlink(outside_, work_ / "update");
  EXPECT_FALSE(RemoveTree(work_, "backups").has_value());
  EXPECT_FALSE(RemoveTree(work_, "update").has_value());
  EXPECT_EQ(KindOf(work_, "backups"), EntryKind::Missing);
  EXPECT_EQ(KindOf(work_, "update"), EntryKind::Missing);
  EXPECT_EQ(Outside(), before);
}

TEST_F(WorkingFilesTest, FilesAreReadWrittenAndReplacedWhole) {
  ASSERT_FALSE(WriteWholeFile(work_, "update/26/version.txt", "1.2.3").has_value());
  auto read = ReadWholeFile(work_, "update/26/version.txt");
  ASSERT_TRUE(read) << read.failure.message;
  EXPECT_EQ(*read, "1.2.3");
  EXPECT_FALSE(ReadWholeFile(work_, "update/26/version.txt", 4));  // over the limit
  auto missing = ReadWholeFile(work_, "nothing.txt");
  EXPECT_TRUE(missing.failure.missing);
  // No temporary file is left beside a replaced one, and a failed new file leaves none either.
  ASSERT_FALSE(WriteWholeFile(work_, "update/26/version.txt", "1.2.4").has_value());
  {
    auto folder = Folder::Open(work_);
    auto file = NewFile::Create(*folder, "abandoned.txt");
    ASSERT_TRUE(file);
    file->file().WriteAt(0, "x", 1);
  }
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(work_)) {
    ++entries;
  }
  EXPECT_EQ(entries, 3u);  // update, update/26, version.txt
  // Appending and updating in place.
  auto log = OpenFile(work_, "history.jsonl", Access::Append);
  ASSERT_TRUE(log);
  EXPECT_TRUE(log->Append("a\n", 2));
  EXPECT_TRUE(log->Append("b\n", 2));
  log->Close();
  EXPECT_EQ(Slurp(work_ / "history.jsonl"), "a\nb\n");
  auto copy = OpenFile(work_, "TempFwData.bin", Access::Truncate);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->WriteAt(4, "cd", 2));
  EXPECT_TRUE(copy->WriteAt(0, "ab", 2));
  char back[6] = {};
  EXPECT_EQ(copy->ReadAt(0, back, 6), std::optional<std::size_t>(6));
  EXPECT_EQ(std::string(back, 2), "ab");
  EXPECT_EQ(copy->Size(), std::optional<uint64_t>(6));
  // Names that would leave the folder are refused.
  for (const char* bad : {"../escape", "a/../../b", "/etc/passwd", "", "a//b"}) {
    EXPECT_TRUE(WriteWholeFile(work_, bad, "x").has_value()) << bad;
  }
}

#ifndef _WIN32
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(WorkingFilesTest, WhatIsMadeIsTheUsersAlone) {
  const mode_t old = ::umask(0);  // even with a permissive umask
  ASSERT_FALSE(WriteWholeFile(work_, "backups/26/20260101-120000/TempFwData.bin", "x"));
  auto appended = OpenFile(work_, "history.jsonl", Access::Append);
  ASSERT_TRUE(appended);
  ASSERT_FALSE(MakeOwnFolder(base_ / "fresh" / "korvan-updater"));
  ::umask(old);
  EXPECT_EQ(ModeOf(work_ / "backups"), 0700u);
  EXPECT_EQ(ModeOf(work_ / "backups" / "26" / "20260101-120000"), 0700u);
  EXPECT_EQ(ModeOf(work_ / "backups" / "26" / "20260101-120000" / "TempFwData.bin"), 0600u);
  EXPECT_EQ(ModeOf(work_ / "history.jsonl"), 0600u);
  EXPECT_EQ(ModeOf(base_ / "fresh" / "korvan-updater"), 0700u);
}

TEST_F(WorkingFilesTest, AFolderOthersCanChangeIsRefused) {
  EXPECT_FALSE(CheckOwnFolder(work_).has_value());
  fs::permissions(work_, fs::perms::all);  // 0777
  const auto open = CheckOwnFolder(work_);
  ASSERT_TRUE(open.has_value());
  EXPECT_NE(open->find("can be changed by other users (mode 0777)"), std::string::npos) << *open;
  EXPECT_NE(open->find(work_.string()), std::string::npos) << *open;
  fs::permissions(work_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(CheckOwnFolder(work_).has_value());
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving the folder to another user needs root";
  }
  ASSERT_EQ(::chown(work_.c_str(), 4321, 4321), 0);
  const auto foreign = CheckOwnFolder(work_);
  ASSERT_TRUE(foreign.has_value());
  EXPECT_NE(foreign->find("belongs to another user (uid 4321)"), std::string::npos) << *foreign;
}
#endif

}  // namespace
}  // namespace korvan::workdir
