// The working files on POSIX systems: every step is opened relative to the descriptor of the
// folder before it with O_NOFOLLOW, so no name inside the working folder is resolved through a
// link, and no path is resolved twice.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "workdir/run_lock.h"
#include "workdir/working_files.h"

namespace korvan::workdir {

namespace fs = std::filesystem;

namespace {

// Folders made by Enter and CreateFolder are requested with owner-only access; the process umask
// can clear more bits but never adds any.
constexpr mode_t kFolderMode = 0700;
// Used only when O_CREAT makes a new file in OpenFile or NewFile::Create; an existing file keeps
// its own mode.
constexpr mode_t kFileMode = 0600;

// The link test comes first, so a result read without following links reports the entry itself.
// Anything that is neither a folder nor a regular file, such as a FIFO or a socket, is Other.
EntryKind KindOfMode(mode_t mode) {
  if (S_ISLNK(mode)) {
    return EntryKind::Link;
  }
  if (S_ISDIR(mode)) {
    return EntryKind::Folder;
  }
  return S_ISREG(mode) ? EntryKind::File : EntryKind::Other;
}

// AT_SYMLINK_NOFOLLOW makes this describe the entry itself, never what a link points at. ENOENT
// and ENOTDIR both mean the name is absent along the way, so they give Missing. Any other error,
// such as EACCES, gives Other, never Missing.
EntryKind KindAt(int folder, const char* name) {
  struct stat st {};
  if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
  }
  return KindOfMode(st.st_mode);
}

// The failure of an open of `name` in `folder` that failed with `error`: a link is named as
// one (O_NOFOLLOW answers ELOOP for a link at the last step, O_DIRECTORY ENOTDIR).
Failure OpenFailure(int folder, const std::string& name, const fs::path& path, int error) {
  // The name is looked at again after the open failed, so the answer describes what is there now
  // rather than at the moment of the open.
  if (KindAt(folder, name.c_str()) == EntryKind::Link) {
    return LinkFailure(path);
  }
  return SystemFailure("cannot open", path, error);
}

}  // namespace

// Owns one descriptor and closes it on destruction unless Close has already set it to -1.
struct File::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

// Owns the descriptor that Enter, OpenFile, List and the remove and rename calls use as the base
// of their *at calls.
struct Folder::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) {
      ::close(fd);
    }
  }
};

File::File() = default;
File::~File() = default;
File::File(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
File::File(File&& other) noexcept = default;
File& File::operator=(File&& other) noexcept = default;

// False both for a default-made File and after Close, so every read or write on such a File fails
// without touching a descriptor.
bool File::IsOpen() const {
  return handle_ && handle_->fd >= 0;
}

// Loops because pread may return fewer bytes than asked. The result is the count actually read,
// which is short only at end of file: 100 bytes asked at offset 950 of a 1000-byte file gives 50.
// pread does not move the file offset.
std::optional<std::size_t> File::ReadAt(uint64_t offset, void* data, std::size_t size) const {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (IsOpen() && done < size) {
    const ssize_t n =
        ::pread(handle_->fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    // A signal that arrives before any byte is read makes pread fail with EINTR; retrying keeps it
    // from becoming a read error.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return std::nullopt;
    }
    // Zero bytes means end of file: the short count is returned, not a failure.
    if (n == 0) {
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // A closed File gives nullopt, as a read error does; a zero-size read on an open file gives 0.
  return IsOpen() ? std::optional(done) : std::nullopt;
}

namespace {

// Writes all of `size` bytes through `writeSome` (a write or pwrite of what is left at `done`),
// again after a signal; a write that takes nothing counts as a full disk.
template <typename WriteSome>
bool WriteAll(std::size_t size, const WriteSome& writeSome) {
  // done counts the bytes already taken, and writeSome resumes at that point, so a partial write
  // is finished by the following calls.
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = writeSome(done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A negative result other than EINTR leaves the call's own errno for the caller; a zero result
    // is given ENOSPC, so the caller still has a reason.
    if (n <= 0) {
      if (n == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// pwrite writes at an explicit position and leaves the file offset alone. A size of 0 on an open
// file returns true without any write call.
bool File::WriteAt(uint64_t offset, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  return IsOpen() && WriteAll(size, [&](std::size_t done) {
           return ::pwrite(handle_->fd, bytes + done, size - done,
                           static_cast<off_t>(offset + done));
         });
}

// Uses write rather than pwrite, so on a descriptor opened with O_APPEND (Access::Append) each
// chunk lands at the current end of the file.
bool File::Append(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  return IsOpen() && WriteAll(size, [&](std::size_t done) {
           return ::write(handle_->fd, bytes + done, size - done);
         });
}

// fstat reads the open descriptor, so the size follows the file even if its name has since been
// renamed or removed.
std::optional<uint64_t> File::Size() const {
  struct stat st {};
  if (!IsOpen() || ::fstat(handle_->fd, &st) != 0) {
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

// ftruncate shrinks the file or extends it with zero bytes to exactly size.
bool File::Truncate(uint64_t size) {
  return IsOpen() && ::ftruncate(handle_->fd, static_cast<off_t>(size)) == 0;
}

// fsync pushes both data and metadata to storage; until then, plain writes may sit only in the
// cache.
bool File::Flush() {
  return IsOpen() && ::fsync(handle_->fd) == 0;
}

// The descriptor is cleared before close, so neither a second Close nor the Handle destructor
// closes it again, even when close reports an error.
bool File::Close() {
  if (!IsOpen()) {
    return true;
  }
  const int fd = std::exchange(handle_->fd, -1);
  return ::close(fd) == 0;
}

Folder::Folder() = default;
Folder::~Folder() = default;
Folder::Folder(Folder&& other) noexcept = default;
Folder& Folder::operator=(Folder&& other) noexcept = default;

// Opens the root by path, following any links in it; everything below is then reached through
// descriptors by Enter and OpenFile.
Result<Folder> Folder::Open(const fs::path& path) {
  Result<Folder> result;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    result.failure = SystemFailure("cannot open the folder", path, errno);
    return result;
  }
  Folder folder;
  folder.path_ = path;
  folder.handle_ = std::make_unique<Handle>();
  folder.handle_->fd = fd;
  result.value = std::move(folder);
  return result;
}

// Opens each step relative to the descriptor of the step before it, so no step is resolved from a
// path string. With create, a missing step is made and then opened: "a/b" when only "a" exists
// opens a, makes b inside it, then opens b.
Result<Folder> Folder::Enter(std::string_view relative, bool create) const {
  Result<Folder> result;
  const auto steps = SplitRelative(relative);
  if (!steps) {
    result.failure = Failure{"not a name inside the working folder: " + std::string(relative)};
    return result;
  }
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  Folder current;
  current.path_ = path_;
  // parent borrows a descriptor. Each openat uses it before current's Handle, which owns it, is
  // replaced at the end of the iteration and closes it.
  int parent = handle_->fd;
  for (const std::string& step : *steps) {
    const fs::path path = current.path_ / step;
    int fd = ::openat(parent, step.c_str(), kFlags);
    // Another process may make the same folder at the same moment. EEXIST is accepted, and the
    // openat that follows checks what is actually there.
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(parent, step.c_str(), kFolderMode) != 0 && errno != EEXIST) {
        result.failure = SystemFailure("cannot make the folder", path, errno);
        return result;
      }
      fd = ::openat(parent, step.c_str(), kFlags);
    }
    // Reached when a link sits at the step (O_NOFOLLOW), when a non-folder sits there
    // (O_DIRECTORY), or when the open after a create fails.
    if (fd < 0) {
      result.failure = OpenFailure(parent, step, path, errno);
      return result;
    }
    current.path_ = path;
    current.handle_ = std::make_unique<Handle>();
    current.handle_->fd = fd;
    parent = fd;
  }
  // When there are no steps, the loop never runs and current has no descriptor; that case is
  // refused rather than returned.
  if (!current.handle_) {
    result.failure = Failure{"not a name inside the working folder: " + std::string(relative)};
    return result;
  }
  result.value = std::move(current);
  return result;
}

// mkdirat fails when anything already has the name, so an existing folder or link is never reused.
// The new folder is then opened through Enter, which refuses it if a link has taken its place.
Result<Folder> Folder::CreateFolder(std::string_view name) const {
  Result<Folder> result;
  const std::string step(name);
  // Only a single step is allowed: a name containing a slash is refused here even when
  // SplitRelative accepts it.
  if (!SplitRelative(step) || step.find('/') != std::string::npos) {
    result.failure = Failure{"not a name inside the working folder: " + step};
    return result;
  }
  if (::mkdirat(handle_->fd, step.c_str(), kFolderMode) != 0) {
    result.failure = SystemFailure("cannot make the folder", PathOf(step), errno);
    return result;
  }
  return Enter(step, false);
}

// A path with folders is split at the last slash. The folder part goes through Enter and all its
// checks, and the last name is opened in that folder by a recursive call: "logs/run.txt" enters
// logs, then opens run.txt inside it.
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
  // O_NONBLOCK keeps the open of a FIFO from waiting for a peer before the fstat check below can
  // refuse it. O_NOFOLLOW makes a link at the name fail with ELOOP.
  int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  switch (access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Update:
      flags |= O_RDWR | O_CREAT;
      break;
    // O_TRUNC would empty the file before the plain-file check; the ftruncate below runs only
    // after that check.
    case Access::Truncate:
      flags |= O_RDWR | O_CREAT;  // emptied below, once it is known to be a plain file
      break;
    case Access::Append:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  const int fd = ::openat(handle_->fd, name.c_str(), flags, kFileMode);
  if (fd < 0) {
    result.failure = OpenFailure(handle_->fd, name, path, errno);
    return result;
  }
  auto handle = std::make_unique<File::Handle>();
  handle->fd = fd;
  struct stat st {};
  // The check reads the open descriptor, so it describes the object that was actually opened. On
  // refusal, handle already owns fd and closes it on return.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    result.failure = Failure{PathText(path) + " is not a plain file; remove it", false};
    return result;
  }
  // Back to blocking reads and writes, now that a FIFO can no longer hold the open.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Emptying happens through the checked descriptor, never through the name.
  if (access == Access::Truncate && ::ftruncate(fd, 0) != 0) {
    result.failure = SystemFailure("cannot empty", path, errno);
    return result;
  }
  result.value = File(std::move(handle));
  return result;
}

EntryKind Folder::KindOf(std::string_view relative) const {
  const std::size_t slash = relative.rfind('/');
  if (slash != std::string_view::npos) {
    auto inner = Enter(relative.substr(0, slash), false);
    if (!inner) {
      return inner.failure.link ? EntryKind::Link : EntryKind::Missing;
    }
    return inner->KindOf(relative.substr(slash + 1));
  }
  return KindAt(handle_->fd, std::string(relative).c_str());
}

// Lists every entry except "." and "..", in readdir's order, each with its kind read without
// following links.
Result<std::vector<Entry>> Folder::List() const {
  Result<std::vector<Entry>> result;
  // fdopendir takes the descriptor over: a duplicate keeps this folder's own.
  const int fd = ::openat(handle_->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    const int error = errno;
    if (fd >= 0) {
      ::close(fd);
    }
    result.failure = SystemFailure("cannot list", path_, error);
    return result;
  }
  std::vector<Entry> entries;
  // readdir returns null both at the end and on an error. Clearing errno before each call means a
  // non-zero errno after the loop marks an error.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") {
      // The kind is read separately from readdir, so an entry removed in between shows up as
      // Missing.
      entries.push_back({name, KindAt(handle_->fd, name.c_str())});
    }
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) {
    result.failure = SystemFailure("cannot list", path_, error);
    return result;
  }
  result.value = std::move(entries);
  return result;
}

// Removes a non-folder entry; for a link, the link itself is unlinked and never its target. An
// entry already gone counts as success, so calling this twice is harmless. A folder fails here,
// because AT_REMOVEDIR is not passed.
std::optional<Failure> Folder::RemoveFile(std::string_view name) const {
  const std::string text(name);
  if (::unlinkat(handle_->fd, text.c_str(), 0) != 0 && errno != ENOENT) {
    return SystemFailure("cannot remove", PathOf(name), errno);
  }
  return std::nullopt;
}

// Removes the name and everything below it, depth first. The walk keeps going after a failure and
// returns the first one, so one stuck entry does not stop the others from being removed.
std::optional<Failure> Folder::RemoveTree(std::string_view name) const {
  const std::string text(name);
  const EntryKind kind = KindAt(handle_->fd, text.c_str());
  if (kind == EntryKind::Missing) {
    return std::nullopt;
  }
  // The kind is read without following links, so a link to a folder takes this branch and only the
  // link is removed.
  if (kind != EntryKind::Folder) {
    return RemoveFile(name);  // a link is removed itself
  }
  std::optional<Failure> first;
  if (auto inner = Enter(text, false)) {
    if (auto entries = inner->List()) {
      for (const Entry& entry : *entries) {
        // Sub-folders recurse through inner's descriptor, so no step of the walk passes through a
        // link.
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
  // The folder itself is attempted even after an inner failure. If it is then still not empty, the
  // first inner failure is reported, because it names the cause.
  if (::unlinkat(handle_->fd, text.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return first ? first : SystemFailure("cannot remove", PathOf(name), errno);
  }
  return std::nullopt;
}

// renameat replaces an existing entry at the destination atomically. Each name is resolved
// relative to its own folder's descriptor, and target may be this very folder.
std::optional<Failure> Folder::Rename(std::string_view from, const Folder& target,
                                      std::string_view to) const {
  const std::string source(from);
  const std::string destination(to);
  if (::renameat(handle_->fd, source.c_str(), target.handle_->fd, destination.c_str()) != 0) {
    return SystemFailure("cannot rename onto", target.PathOf(to), errno);
  }
  return std::nullopt;
}

// Creates "<name>.part" exclusively and keeps both names. The NewFile stores a pointer to folder,
// so folder must outlive it.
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
  // The final name is checked as well as the temporary one.
  for (const std::string& step : {std::string(name), temporary}) {
    if (folder.KindOf(step) == EntryKind::Link) {
      result.failure = LinkFailure(folder.PathOf(step));
      return result;
    }
  }
  // Its result is ignored: if the entry stays, the O_EXCL open below fails on it and reports the
  // error.
  folder.RemoveFile(temporary);
  // O_EXCL: a new file of this run's, never one planted under the name beforehand.
  const int fd = ::openat(folder.handle_->fd, temporary.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
  // EEXIST here means something still sits at the ".part" name, such as a folder or an entry made
  // since the removal.
  if (fd < 0) {
    result.failure = SystemFailure("cannot create", folder.PathOf(temporary), errno);
    return result;
  }
  auto handle = std::make_unique<File::Handle>();
  handle->fd = fd;
  NewFile file;
  file.folder_ = &folder;
  file.name_ = std::string(name);
  file.temporary_ = temporary;
  file.file_ = File(std::move(handle));
  result.value = std::move(file);
  return result;
}

}  // namespace korvan::workdir
