// The working files on Windows. There is no openat(): every step is named by a full path in the
// "\\?\" form. So each folder entered is held open without FILE_SHARE_DELETE for as long as it
// is used (no one can rename or remove it to put a junction in its place), every step is opened
// as itself (FILE_FLAG_OPEN_REPARSE_POINT) and refused when it is a link or a junction, and a
// file is checked the same way once open, before a byte is read or written.
#include <windows.h>

#include <algorithm>
#include <utility>

#include "workdir/run_lock.h"
#include "workdir/working_files.h"

namespace korvan::workdir {

namespace fs = std::filesystem;

namespace {

// BACKUP_SEMANTICS allows a handle to a folder; OPEN_REPARSE_POINT opens a link or junction as
// itself rather than what it names.
constexpr DWORD kOpenItself = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
// Enough access to list a folder and read its attributes; SYNCHRONIZE allows waiting on the
// handle.
constexpr DWORD kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Without FILE_SHARE_DELETE, no one else can delete or rename a folder while a handle to it is
// open.
constexpr DWORD kFolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Used for short opens and for files, which must not stop others from removing or renaming them.
constexpr DWORD kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kNameSurrogate = 0x20000000;  // the reparse tag bit of links and junctions

void CloseIfValid(HANDLE handle) {
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
  }
}

// Builds an absolute path with backslashes and the "\\?\" prefix, which lifts the path length
// limit and turns off name normalization: "C:\work" becomes "\\?\C:\work", and "\\server\share"
// becomes "\\?\UNC\server\share". A path already in that form is kept as it is.
std::wstring LongForm(const fs::path& path) {
  std::wstring text = fs::absolute(path).make_preferred().native();
  if (text.starts_with(L"\\\\?\\")) {
    return text;
  }
  if (text.starts_with(L"\\\\")) {
    return L"\\\\?\\UNC\\" + text.substr(2);
  }
  return L"\\\\?\\" + text;
}

// The name is taken as UTF-8. A separator is added only when the folder does not already end in
// one, so a root like "\\?\C:\" gets no double backslash.
std::wstring Join(const std::wstring& folder, std::string_view name) {
  const std::wstring wide = fs::u8path(name).native();
  return !folder.empty() && folder.back() == L'\\' ? folder + wide : folder + L'\\' + wide;
}

// The attributes and reparse tag of one entry; the tag is only meaningful when the reparse
// attribute is set.
struct Kind {
  DWORD attributes = 0;
  DWORD tag = 0;
};

// FileAttributeTagInfo carries the reparse tag; where that call fails, the fallback gives
// attributes alone.
std::optional<Kind> KindOfHandle(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) {
    return Kind{info.FileAttributes, info.ReparseTag};
  }
  BY_HANDLE_FILE_INFORMATION basic{};
  if (!GetFileInformationByHandle(handle, &basic)) {
    return std::nullopt;
  }
  // Without its tag, any reparse point is taken for a link.
  const bool reparse = (basic.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  // Marking an untagged reparse point as a link means it is refused and never followed.
  return Kind{basic.dwFileAttributes, reparse ? kNameSurrogate : 0};
}

// A symbolic link, a junction or another reparse point that names another place. Others (a
// synced drive's placeholders) are the file itself.
bool IsLink(const Kind& kind) {
  // Both tests are needed: a tag is only trusted when the reparse attribute is set.
  return (kind.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (kind.tag & kNameSurrogate) != 0;
}

// Every entry that is neither a link nor a folder counts as File here; Other comes only from
// failed opens in KindAtPath.
EntryKind EntryKindOf(const Kind& kind) {
  if (IsLink(kind)) {
    return EntryKind::Link;
  }
  return (kind.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
}

// Opens the entry itself with attribute access only and full sharing, so it neither follows a link
// nor blocks anyone else. "Not found" errors give Missing; any other error, such as access denied,
// gives Other.
EntryKind KindAtPath(const std::wstring& path) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kAnyShare, nullptr,
                                    OPEN_EXISTING, kOpenItself, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::Missing
                                                                          : EntryKind::Other;
  }
  const auto kind = KindOfHandle(handle);
  CloseHandle(handle);
  return kind ? EntryKindOf(*kind) : EntryKind::Other;
}

}  // namespace

// append is set only for Access::Append opens, and only those handles take Append's byte lock.
struct File::Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool append = false;
  ~Handle() { CloseIfValid(handle); }
};

// path is the base from which Join builds every name inside this folder. The handle, held without
// delete sharing, keeps the folder from being renamed or removed under that path.
struct Folder::Handle {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring path;  // "\\?\" form
  ~Handle() { CloseIfValid(handle); }
};

File::File() = default;
File::~File() = default;
File::File(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;

// False both for a default-made File and after Close.
bool File::IsOpen() const {
  return handle_ && handle_->handle != INVALID_HANDLE_VALUE;
}

// Each ReadFile gets an explicit position through an OVERLAPPED, split into 32-bit halves:
// position 0x100000010 gives Offset 0x10 and OffsetHigh 1. Each chunk is capped at 1 GiB so the
// count fits a DWORD, so a 3 GiB read takes three calls.
std::optional<std::size_t> File::ReadAt(uint64_t offset, void* data, std::size_t size) const {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (IsOpen() && done < size) {
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(handle_->handle, bytes + done, chunk, &read, &at)) {
      // On a synchronous handle, a positioned read at or past the end can fail with
      // ERROR_HANDLE_EOF instead of returning 0 bytes; both cases end the loop with the count so
      // far.
      if (GetLastError() == ERROR_HANDLE_EOF) {
        break;
      }
      return std::nullopt;
    }
    if (read == 0) {
      break;
    }
    done += read;
  }
  return IsOpen() ? std::optional(done) : std::nullopt;
}

// Uses the same positioned 1 GiB chunks as ReadAt. A write that takes no bytes ends the loop with
// false instead of retrying forever.
bool File::WriteAt(uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    if (!IsOpen()) {
      return false;
    }
    OVERLAPPED at{};
    const uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_->handle, bytes + done, chunk, &written, &at) || written == 0) {
      return false;
    }
    done += written;
  }
  return IsOpen();
}

// Writes at the end of the file through the handle's append-only access. When the handle was
// opened for Append, the writes are done under an exclusive one-byte lock.
bool File::Append(const void* data, std::size_t size) {
  if (!IsOpen()) {
    return false;
  }
  // Writers of other handles wait on a lock of one byte far past any line: appending at the end
  // is then one writer's step at a time even where the file system (or wine) appends by seeking
  // to the end and writing, two steps another writer can come between.
  OVERLAPPED lockAt{};
  lockAt.OffsetHigh = 0x40000000;
  // Without LOCKFILE_FAIL_IMMEDIATELY the lock waits for other holders. If locking fails, the
  // write still goes ahead unlocked, and locked records whether there is anything to undo.
  const bool locked =
      handle_->append && LockFileEx(handle_->handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt);
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  bool written = true;
  while (written && done < size) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    DWORD n = 0;
    // A handle opened with FILE_APPEND_DATA without FILE_WRITE_DATA writes at the end, as
    // O_APPEND does.
    written = WriteFile(handle_->handle, bytes + done, chunk, &n, nullptr) && n > 0;
    done += n;
  }
  // UnlockFileEx needs the same offset and length as the lock, so it reuses lockAt.
  if (locked) {
    UnlockFileEx(handle_->handle, 0, 1, 0, &lockAt);
  }
  return written;
}

// The size is read through the handle, so it follows the file even after its name changes.
std::optional<uint64_t> File::Size() const {
  LARGE_INTEGER size{};
  if (!IsOpen() || !GetFileSizeEx(handle_->handle, &size)) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(size.QuadPart);
}

// Sets the end of the file through the handle, without moving a file pointer the way SetEndOfFile
// would.
bool File::Truncate(uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return IsOpen() &&
         SetFileInformationByHandle(handle_->handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// FlushFileBuffers writes the file's cached data and metadata through to the device.
bool File::Flush() {
  return IsOpen() && FlushFileBuffers(handle_->handle) != 0;
}

// The handle is cleared before CloseHandle, so neither a second Close nor the destructor closes it
// again.
bool File::Close() {
  if (!IsOpen()) {
    return true;
  }
  const HANDLE handle = std::exchange(handle_->handle, INVALID_HANDLE_VALUE);
  return CloseHandle(handle) != 0;
}

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

// Opens the root by the caller's path and holds it without delete sharing for the Folder's whole
// lifetime. Its long form, not the handle, is what every name inside it is built from.
Result<Folder> Folder::Open(const fs::path& path) {
  Result<Folder> result;
  // The folder itself may be reached through links: the user's choice.
  const HANDLE handle = CreateFileW(path.c_str(), kFolderAccess, kFolderShare, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.failure =
        SystemFailure("cannot open the folder", path, static_cast<int>(GetLastError()));
    return result;
  }
  Folder folder;
  folder.path_ = path;
  folder.handle_ = std::make_unique<Handle>();
  folder.handle_->handle = handle;
  folder.handle_->path = LongForm(path);
  result.value = std::move(folder);
  return result;
}

// Each step is opened by its full long-form path, as itself, and refused when it is a link, a
// junction or not a folder. With create, a missing step is made first: "a/b" when only "a" exists
// opens a, creates a\b, then opens it.
Result<Folder> Folder::Enter(std::string_view relative, bool create) const {
  Result<Folder> result;
  const auto steps = SplitRelative(relative);
  if (!steps) {
    result.failure = Failure{"not a name inside the working folder: " + std::string(relative)};
    return result;
  }
  Folder current;
  current.path_ = path_;
  std::wstring at = handle_->path;
  // Each folder on the way stays held until the last one is open.
  std::vector<Folder> held;
  for (const std::string& step : *steps) {
    const fs::path path = current.path_ / fs::u8path(step);
    const std::wstring wide = Join(at, step);
    const auto open = [&wide] {
      return CreateFileW(wide.c_str(), kFolderAccess, kFolderShare, nullptr, OPEN_EXISTING,
                         kOpenItself, nullptr);
    };
    HANDLE handle = open();
    // Only ERROR_FILE_NOT_FOUND leads to creation; any other error goes to the failure below.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND && create) {
      // A folder made in the meantime by someone else gives ERROR_ALREADY_EXISTS, which is
      // accepted; the second open then checks what is actually there.
      if (!CreateDirectoryW(wide.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        result.failure =
            SystemFailure("cannot make the folder", path, static_cast<int>(GetLastError()));
        return result;
      }
      handle = open();
    }
    // The name is looked at again as itself, so that a link can be told apart from other open
    // failures.
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      result.failure = KindAtPath(wide) == EntryKind::Link
                           ? LinkFailure(path)
                           : SystemFailure("cannot open", path, static_cast<int>(error));
      return result;
    }
    // The check reads the handle that was actually opened. Nothing owns the handle yet, so it is
    // closed by hand on refusal.
    const auto kind = KindOfHandle(handle);
    if (!kind || IsLink(*kind) || (kind->attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      CloseHandle(handle);
      result.failure = kind && IsLink(*kind)
                           ? LinkFailure(path)
                           : Failure{PathText(path) + " is not a folder; remove it", false};
      return result;
    }
    // The previous step's Folder moves into held before current takes the new handle, so it stays
    // open, and unmovable, until Enter returns.
    if (current.handle_) {
      held.push_back(std::move(current));
      current = Folder();
    }
    current.path_ = path;
    current.handle_ = std::make_unique<Handle>();
    current.handle_->handle = handle;
    current.handle_->path = wide;
    at = wide;
  }
  result.value = std::move(current);
  return result;
}

// CreateDirectoryW fails if anything already has the name. Enter then opens the new folder and
// refuses it if a link has taken its place.
Result<Folder> Folder::CreateFolder(std::string_view name) const {
  Result<Folder> result;
  const std::string step(name);
  if (!SplitRelative(step) || step.find('/') != std::string::npos) {
    result.failure = Failure{"not a name inside the working folder: " + step};
    return result;
  }
  const std::wstring wide = Join(handle_->path, step);
  if (!CreateDirectoryW(wide.c_str(), nullptr)) {
    result.failure =
        SystemFailure("cannot make the folder", PathOf(step), static_cast<int>(GetLastError()));
    return result;
  }
  return Enter(step, false);
}

// A path with folders is split at the last slash: the folder part goes through Enter, and the last
// name is opened in that folder by a recursive call.
Result<File> Folder::OpenFile(std::string_view relative, Access access) const {
  Result<File> result;
  const std::size_t slash = relative.rfind('/');
  if (slash != std::string_view::npos) {
    auto inner = Enter(relative.substr(0, slash), false);
    if (!inner) {
      result.failure = inner.failure;
      return result;
    }
    return inner->OpenFile(relative.substr(slash + 1), access);
  }
  const std::string name(relative);
  const fs::path path = PathOf(name);
  if (!SplitRelative(name)) {
    result.failure = Failure{"not a name inside the working folder: " + name};
    return result;
  }
  // Update and Truncate keep these defaults: read-write access, the file created when absent
  // (OPEN_ALWAYS), and never emptied by the open itself.
  DWORD desired = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_ALWAYS;
  switch (access) {
    case Access::Read:
      desired = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case Access::Update:
    case Access::Truncate:
      break;
    case Access::Append:
      // FILE_READ_DATA is what Append's byte lock needs.
      desired = FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
      break;
  }
  const std::wstring wide = Join(handle_->path, name);
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link at the name as itself, not its target, so the checks
  // below can refuse it.
  const HANDLE handle = CreateFileW(wide.c_str(), desired, kAnyShare, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    result.failure = KindAtPath(wide) == EntryKind::Link
                         ? LinkFailure(path)
                         : SystemFailure("cannot open", path, static_cast<int>(error));
    return result;
  }
  // owned takes the handle at once, so every early return below closes it.
  auto owned = std::make_unique<File::Handle>();
  owned->handle = handle;
  owned->append = access == Access::Append;
  const auto kind = KindOfHandle(handle);
  // When the kind cannot be read, the open is reported as access denied instead of being used
  // unchecked.
  if (!kind || IsLink(*kind)) {
    result.failure =
        kind ? LinkFailure(path) : SystemFailure("cannot open", path, ERROR_ACCESS_DENIED);
    return result;
  }
  if ((kind->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    result.failure = Failure{PathText(path) + " is not a plain file; remove it", false};
    return result;
  }
  File file(std::move(owned));
  // Emptied through the checked handle, only after the link and folder checks.
  if (access == Access::Truncate && !file.Truncate(0)) {
    result.failure = SystemFailure("cannot empty", path, static_cast<int>(GetLastError()));
    return result;
  }
  result.value = std::move(file);
  return result;
}

// On the way down, a link reported by Enter gives Link, and any other Enter failure gives Missing.
EntryKind Folder::KindOf(std::string_view relative) const {
  const std::size_t slash = relative.rfind('/');
  if (slash != std::string_view::npos) {
    auto inner = Enter(relative.substr(0, slash), false);
    if (!inner) {
      return inner.failure.link ? EntryKind::Link : EntryKind::Missing;
    }
    return inner->KindOf(relative.substr(slash + 1));
  }
  return KindAtPath(Join(handle_->path, relative));
}

// Lists by a "*" pattern under the long-form path, and reads each kind from the find data without
// opening the entry. For a reparse point, dwReserved0 holds the tag, which goes through the same
// IsLink test.
Result<std::vector<Entry>> Folder::List() const {
  Result<std::vector<Entry>> result;
  WIN32_FIND_DATAW found{};
  const std::wstring pattern = Join(handle_->path, "*");
  const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    result.failure = SystemFailure("cannot list", path_, static_cast<int>(GetLastError()));
    return result;
  }
  std::vector<Entry> entries;
  do {
    const std::wstring name = found.cFileName;
    // continue inside a do-while jumps to the condition, so FindNextFileW still runs for the next
    // entry.
    if (name == L"." || name == L"..") {
      continue;
    }
    // Names are handed back as UTF-8, the encoding Join expects them in.
    const std::u8string utf8 = fs::path(name).u8string();
    Entry entry;
    entry.name.assign(utf8.begin(), utf8.end());
    const bool reparse = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    entry.kind = EntryKindOf(Kind{found.dwFileAttributes, reparse ? found.dwReserved0 : 0});
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  // The loop ends when FindNextFileW fails. ERROR_NO_MORE_FILES is the normal end; any other code
  // is a listing error.
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    result.failure = SystemFailure("cannot list", path_, static_cast<int>(error));
    return result;
  }
  result.value = std::move(entries);
  return result;
}

// A name already gone counts as success.
std::optional<Failure> Folder::RemoveFile(std::string_view name) const {
  const std::wstring wide = Join(handle_->path, name);
  const EntryKind kind = KindAtPath(wide);
  if (kind == EntryKind::Missing) {
    return std::nullopt;
  }
  // A link to a folder (or a junction) is a folder entry of its own: removed as one, which
  // removes the link and never what it points at.
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  const bool folderLink = kind == EntryKind::Link && attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A read-only attribute makes the delete fail, so it is cleared first.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  const BOOL removed = folderLink ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str());
  if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return SystemFailure("cannot remove", PathOf(name), static_cast<int>(GetLastError()));
  }
  return std::nullopt;
}

// Removes the name and everything below it, depth first, going on after failures and returning the
// first one. A link or a file is handed to RemoveFile.
std::optional<Failure> Folder::RemoveTree(std::string_view name) const {
  const std::wstring wide = Join(handle_->path, name);
  const EntryKind kind = KindAtPath(wide);
  if (kind == EntryKind::Missing) {
    return std::nullopt;
  }
  if (kind != EntryKind::Folder) {
    return RemoveFile(name);
  }
  std::optional<Failure> first;
  {
    // Enter holds the folder without delete sharing, so inner must be released before
    // RemoveDirectoryW below can remove it.
    auto inner = Enter(name, false);
    if (inner) {
      if (auto entries = inner->List()) {
        for (const Entry& entry : *entries) {
          auto failure = entry.kind == EntryKind::Folder ? inner->RemoveTree(entry.name)
                                                         : inner->RemoveFile(entry.name);
          if (failure && !first) {
            first = std::move(failure);
          }
        }
      } else {
        first = entries.failure;
      }
    } else {
      first = inner.failure;
    }
  }  // the folder is held no more: it can go
  // An inner failure is reported first, because a folder left non-empty also fails here.
  if (!RemoveDirectoryW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return first ? first
                 : SystemFailure("cannot remove", PathOf(name), static_cast<int>(GetLastError()));
  }
  return std::nullopt;
}

// MoveFileExW with MOVEFILE_REPLACE_EXISTING replaces a file at the destination. Both names are
// built from the folders' long-form paths; a folder held open by some Folder cannot be moved,
// because it is held without delete sharing.
std::optional<Failure> Folder::Rename(std::string_view from, const Folder& target,
                                      std::string_view to) const {
  const std::wstring source = Join(handle_->path, from);
  const std::wstring destination = Join(target.handle_->path, to);
  if (!MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return SystemFailure("cannot rename onto", target.PathOf(to), static_cast<int>(GetLastError()));
  }
  return std::nullopt;
}

// Same rules as on POSIX: a single step, links refused, and the ".part" file made new. The NewFile
// keeps a pointer to folder, which must outlive it.
Result<NewFile> NewFile::Create(const Folder& folder, std::string_view name) {
  Result<NewFile> result;
  if (!SplitRelative(name) || name.find('/') != std::string_view::npos) {
    result.failure = Failure{"not a name inside the working folder: " + std::string(name)};
    return result;
  }
  // A link at the name or at "<name>.part" is refused: it is not this program's. A stale
  // "<name>.part" file of an interrupted run is removed; a folder there stays, and the exclusive
  // create below then fails.
  const std::string temporary = std::string(name) + ".part";
  for (const std::string& step : {std::string(name), temporary}) {
    if (folder.KindOf(step) == EntryKind::Link) {
      result.failure = LinkFailure(folder.PathOf(step));
      return result;
    }
  }
  // The result is ignored: if the entry stays, CREATE_NEW below fails on it and reports the error.
  folder.RemoveFile(temporary);
  const std::wstring wide = Join(folder.handle_->path, temporary);
  // CREATE_NEW: a new file of this run's, never one planted under the name beforehand.
  const HANDLE handle =
      CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kAnyShare, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // ERROR_FILE_EXISTS here means something still sits at the ".part" name, such as a folder or an
  // entry made since the removal.
  if (handle == INVALID_HANDLE_VALUE) {
    result.failure =
        SystemFailure("cannot create", folder.PathOf(temporary), static_cast<int>(GetLastError()));
    return result;
  }
  auto owned = std::make_unique<File::Handle>();
  owned->handle = handle;
  NewFile file;
  file.folder_ = &folder;
  file.name_ = std::string(name);
  file.temporary_ = temporary;
  file.file_ = File(std::move(owned));
  result.value = std::move(file);
  return result;
}

}  // namespace korvan::workdir
