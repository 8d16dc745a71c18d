// The platform-independent half of the working files: names, messages and the shorthands.
#include <cerrno>
#include <fstream>
#include <functional>
#include <utility>

#include "workdir/os_error_text.h"
#include "workdir/run_lock.h"
#include "workdir/working_files.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace korvan::workdir {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// The error codes this file hands to LastOsError, in the platform's own numbering: Win32 codes
// here, errno values below.
constexpr int kIoError = ERROR_WRITE_FAULT;
constexpr int kNotFound = ERROR_FILE_NOT_FOUND;
#else
constexpr int kIoError = EIO;
constexpr int kNotFound = ENOENT;
#endif

}  // namespace

// Each pass takes the text up to the next '/', so a leading, trailing or doubled slash gives an
// empty step and fails: "a/b" gives {"a", "b"}, while "a//b" and "" give nullopt.
std::optional<std::vector<std::string>> SplitRelative(std::string_view relative) {
  std::vector<std::string> steps;
  while (true) {
    const std::size_t slash = relative.find('/');
    const std::string_view step = relative.substr(0, slash);
    if (step.empty() || step == "." || step == ".." || step.find('\\') != std::string_view::npos ||
        step.find('\0') != std::string_view::npos) {
      return std::nullopt;
    }
    steps.emplace_back(step);
    if (slash == std::string_view::npos) {
      return steps;
    }
    // Drops the step and its slash; the loop ends only through the returns above.
    relative.remove_prefix(slash + 1);
  }
}

// Taken through u8string so the name is UTF-8 on Windows too.
std::string LastStep(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return std::string(name.begin(), name.end());
}

// A valid relative name is joined step by step; one SplitRelative refuses is appended as it
// stands, which only serves a message, since this path is never opened.
fs::path Folder::PathOf(std::string_view relative) const {
  fs::path path = path_;
  if (const auto steps = SplitRelative(relative)) {
    for (const std::string& step : *steps) {
      path /= fs::u8path(step);
    }
  } else {
    path /= fs::u8path(relative);
  }
  return path;
}

Failure LinkFailure(const fs::path& path) {
  return Failure{PathText(path) + " is a link, which is never followed; remove it", true};
}

// `missing` comes from the error code, so callers such as RemoveFile and RemoveTree below can
// treat an absent name or folder as nothing to do.
Failure SystemFailure(std::string_view what, const fs::path& path, int error) {
  Failure failure{std::string(what) + " " + PathText(path) + ": " + OsErrorText(error), false};
#ifdef _WIN32
  failure.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
#else
  failure.missing = error == ENOENT;
#endif
  return failure;
}

// Nulling other.folder_ makes the moved-from object's Discard do nothing, so its destructor cannot
// remove the temporary file this one now owns.
NewFile::NewFile(NewFile&& other) noexcept
    : folder_(std::exchange(other.folder_, nullptr)),
      name_(std::move(other.name_)),
      temporary_(std::move(other.temporary_)),
      file_(std::move(other.file_)) {}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    // An uncommitted file this object already held is removed before it takes over the other's.
    Discard();
    folder_ = std::exchange(other.folder_, nullptr);
    name_ = std::move(other.name_);
    temporary_ = std::move(other.temporary_);
    file_ = std::move(other.file_);
  }
  return *this;
}

NewFile::~NewFile() {
  Discard();
}

// folder_ set means not yet committed; the file is closed before its temporary name is removed,
// and folder_ is cleared so a second call does nothing.
void NewFile::Discard() {
  if (folder_ != nullptr) {
    file_.Close();
    folder_->RemoveFile(temporary_);
    folder_ = nullptr;
  }
}

// Order: flush and close, then rename the temporary onto the name; any failure goes through
// Discard, so the temporary is removed and the name keeps its old file. Clearing folder_ on
// success keeps the destructor from removing what was put in place.
std::optional<Failure> NewFile::Commit() {
  if (folder_ == nullptr) {
    return Failure{"nothing to put in place", false};
  }
  if (!file_.Flush() || !file_.Close()) {
    // The error is taken before PathOf and Discard, whose own calls could replace it.
    const int error = LastOsError(kIoError);
    const fs::path path = folder_->PathOf(name_);
    Discard();
    return SystemFailure("cannot write", path, error);
  }
  if (auto failure = folder_->Rename(temporary_, *folder_, name_)) {
    Discard();
    return failure;
  }
  folder_ = nullptr;
  return std::nullopt;
}

namespace {

// The folder holding `relative` below the trusted `folder`, and the last step's name.
struct Place {
  Result<Folder> folder;
  std::string name;
};

// Splits at the last '/': "backups/26/x.bin" enters "backups/26" below `folder` and names "x.bin";
// without a slash the folder is `folder` itself and the name is the whole text.
Place PlaceOf(const fs::path& folder, std::string_view relative, bool create) {
  Place place;
  const std::size_t slash = relative.rfind('/');
  place.name = std::string(slash == std::string_view::npos ? relative : relative.substr(slash + 1));
  place.folder = Folder::Open(folder);
  if (place.folder && slash != std::string_view::npos) {
    place.folder = place.folder->Enter(relative.substr(0, slash), create);
  }
  return place;
}

}  // namespace

// The buffer is sized from Size() and filled by one ReadAt, then cut to the count read: a file
// that shrank meanwhile gives fewer bytes, and one that grew gives only its first `size` bytes.
Result<std::string> ReadWholeFile(const fs::path& folder, std::string_view relative,
                                  uint64_t limit) {
  Result<std::string> result;
  auto file = OpenFile(folder, relative, Access::Read);
  if (!file) {
    result.failure = file.failure;
    return result;
  }
  const auto size = file->Size();
  // A failed Size and a file over `limit` share this branch; the ternary picks the message.
  if (!size || *size > limit) {
    result.failure =
        size ? Failure{PathText(folder / fs::u8path(relative)) + " is too large", false}
             : SystemFailure("cannot read", folder / fs::u8path(relative), LastOsError(kIoError));
    return result;
  }
  std::string bytes(static_cast<std::size_t>(*size), '\0');
  const auto got = file->ReadAt(0, bytes.data(), bytes.size());
  if (!got) {
    result.failure =
        SystemFailure("cannot read", folder / fs::u8path(relative), LastOsError(kIoError));
    return result;
  }
  bytes.resize(*got);
  result.value = std::move(bytes);
  return result;
}

std::optional<Failure> WriteWholeFile(const fs::path& folder, std::string_view relative,
                                      std::string_view bytes) {
  // Missing folders are made; when the write fails, the NewFile going out of scope removes its
  // temporary file.
  Place place = PlaceOf(folder, relative, true);
  if (!place.folder) {
    return place.folder.failure;
  }
  auto file = NewFile::Create(*place.folder, place.name);
  if (!file) {
    return file.failure;
  }
  if (!file->file().WriteAt(0, bytes.data(), bytes.size())) {
    return SystemFailure("cannot write", place.folder->PathOf(place.name), LastOsError(kIoError));
  }
  return file->Commit();
}

Result<File> OpenFile(const fs::path& folder, std::string_view relative, Access access) {
  // Folders are not made here, so a missing folder is a failure even for Update and Append, which
  // make only the file.
  Place place = PlaceOf(folder, relative, false);
  if (!place.folder) {
    Result<File> result;
    result.failure = place.folder.failure;
    return result;
  }
  return place.folder->OpenFile(place.name, access);
}

std::optional<Failure> MakeFolders(const fs::path& folder, std::string_view relative) {
  auto root = Folder::Open(folder);
  if (!root) {
    return root.failure;
  }
  auto made = root->Enter(relative, true);
  return made ? std::nullopt : std::optional<Failure>(made.failure);
}

std::optional<Failure> RemoveFile(const fs::path& folder, std::string_view relative) {
  Place place = PlaceOf(folder, relative, false);
  if (!place.folder) {
    // A missing folder on the way means nothing to remove; any other failure, such as a link on
    // the way, is reported.
    return place.folder.failure.missing ? std::nullopt : std::optional(place.folder.failure);
  }
  return place.folder->RemoveFile(place.name);
}

std::optional<Failure> RemoveTree(const fs::path& folder, std::string_view relative) {
  Place place = PlaceOf(folder, relative, false);
  if (!place.folder) {
    return place.folder.failure.missing ? std::nullopt : std::optional(place.folder.failure);
  }
  return place.folder->RemoveTree(place.name);
}

namespace {

// What a copy reads: up to `size` bytes at `offset`, 0 at the end, nothing on a read error.
using ChunkReader = std::function<std::optional<std::size_t>(uint64_t, char*, std::size_t)>;

// Writes `relative` below `folder` as a whole new file of what `read` gives of `source`.
std::optional<Failure> CopyAsNewFile(const ChunkReader& read, const fs::path& source,
                                     const fs::path& folder, std::string_view relative,
                                     uint64_t* copied) {
  // `offset` is both the read and the write position, and the loop stops when the reader gives 0;
  // *copied is set before Commit, so it holds the count even when Commit then fails.
  Place place = PlaceOf(folder, relative, true);
  if (!place.folder) {
    return place.folder.failure;
  }
  auto file = NewFile::Create(*place.folder, place.name);
  if (!file) {
    return file.failure;
  }
  std::vector<char> buffer(1 << 20);
  uint64_t offset = 0;
  for (;;) {
    const auto got = read(offset, buffer.data(), buffer.size());
    if (!got) {
      return SystemFailure("cannot read", source, LastOsError(kIoError));
    }
    if (*got == 0) {
      break;
    }
    if (!file->file().WriteAt(offset, buffer.data(), *got)) {
      return SystemFailure("cannot write", place.folder->PathOf(place.name), LastOsError(kIoError));
    }
    offset += *got;
  }
  if (copied != nullptr) {
    *copied = offset;
  }
  return file->Commit();
}

}  // namespace

std::optional<Failure> CopyIntoFolder(const fs::path& source, const fs::path& folder,
                                      std::string_view relative) {
  // The source is opened by path as it stands, links followed, as the user's own file.
  std::ifstream in(source, std::ios::binary);
  if (!in) {
    return SystemFailure("cannot open", source, LastOsError(kNotFound));
  }
  // The offset is ignored because CopyAsNewFile asks for consecutive offsets; a short last read
  // sets eof and fail together, which is accepted, while bad, or fail without eof, is an error.
  const ChunkReader read = [&](uint64_t, char* buffer,
                               std::size_t size) -> std::optional<std::size_t> {
    in.read(buffer, static_cast<std::streamsize>(size));
    if (in.bad() || (in.fail() && !in.eof())) {
      return std::nullopt;
    }
    return static_cast<std::size_t>(in.gcount());
  };
  return CopyAsNewFile(read, source, folder, relative, nullptr);
}

std::optional<Failure> CopyWithin(const fs::path& fromFolder, std::string_view fromRelative,
                                  const fs::path& toFolder, std::string_view toRelative,
                                  uint64_t* copied) {
  auto in = OpenFile(fromFolder, fromRelative, Access::Read);
  if (!in) {
    return in.failure;
  }
  // The source here was opened below `fromFolder` without following a link, and is read at each
  // offset asked.
  const ChunkReader read = [&](uint64_t offset, char* buffer, std::size_t size) {
    return in->ReadAt(offset, buffer, size);
  };
  return CopyAsNewFile(read, fromFolder / fs::u8path(fromRelative), toFolder, toRelative, copied);
}

// A working folder that cannot be opened is reported as Missing, like a missing entry.
EntryKind KindOf(const fs::path& folder, std::string_view relative) {
  auto root = Folder::Open(folder);
  return root ? root->KindOf(relative) : EntryKind::Missing;
}

}  // namespace korvan::workdir
