// Every file and folder inside the working folder is created, opened, replaced and removed
// here, without ever following a link. The folder a caller names (the working folder itself,
// which the user chose and the run has checked) is trusted and opened as it stands; below it,
// every step of a relative name ("backups/26/20260101-120000/TempFwData.bin") is entered on
// its own without following a link (POSIX: the *at calls on the folder's descriptor with
// O_NOFOLLOW; Windows: each step opened as itself and refused when it is a reparse point that
// names another place). A link found where a working file or folder should be is refused with
// a message naming it, and nothing is written through it. Whole files are replaced by writing a
// new temporary file (created exclusively) and renaming it onto the name, so a reader never
// sees half a file and a link at the name is replaced, not followed. Folders made here are
// 0700 and files 0600: what the program keeps of a device is its user's alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::workdir {

// What a failed step says: the path it concerns and the reason, ready for the user.
struct Failure {
  std::string message;
  bool link = false;     // a link (or junction) stood where a working file or folder should be
  bool missing = false;  // there was nothing at the name (or a folder on the way was missing)
};

// An open working file. Moves, never copies; closed when destroyed (Close() reports whether
// the system took the last writes).
class File {
 public:
  File();
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool IsOpen() const;
  // Up to `size` bytes at `offset`; the count read (short at the end), nullopt on an error.
  std::optional<std::size_t> ReadAt(uint64_t offset, void* data, std::size_t size) const;
  // All of `data` at `offset`, or false.
  bool WriteAt(uint64_t offset, const void* data, std::size_t size);
  // All of `data` at the end of the file (a file opened for appending), or false.
  bool Append(const void* data, std::size_t size);
  std::optional<uint64_t> Size() const;
  bool Truncate(uint64_t size);
  // Asks the system to put the data on the disk; false when it says it could not.
  bool Flush();
  bool Close();

  struct Handle;  // the platform's descriptor or handle

 private:
  friend class Folder;
  friend class NewFile;
  explicit File(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

enum class Access {
  Read,      // an existing plain file, for reading
  Update,    // reading and writing; created (empty) when missing, kept as it is otherwise
  Truncate,  // reading and writing; created when missing, emptied otherwise
  Append,    // writing at the end; created when missing
};

enum class EntryKind { Missing, File, Folder, Link, Other };

struct Entry {
  std::string name;  // UTF-8
  EntryKind kind = EntryKind::Other;
};

template <typename T>
struct Result {
  std::optional<T> value;
  Failure failure;  // when there is no value
  explicit operator bool() const { return value.has_value(); }
  T& operator*() { return *value; }
  T* operator->() { return &*value; }
};

// A folder inside the working folder (or the working folder itself), held open: what is done
// through it stays inside it, whatever is renamed or planted around it meanwhile.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // The trusted folder `path` itself (links in its own path are the user's choice), which must
  // exist.
  static Result<Folder> Open(const std::filesystem::path& path);

  // The folder's path, as opened.
  const std::filesystem::path& Path() const { return path_; }

  // `relative` ('/' between steps, no "." or "..") below this folder, each step entered without
  // following a link; missing steps are made (0700) when `create` is set.
  Result<Folder> Enter(std::string_view relative, bool create) const;

  // The file `relative`, opened as `access` asks; its folders must exist. A link, a folder or
  // anything but a plain file at the name is refused.
  Result<File> OpenFile(std::string_view relative, Access access) const;

  // Makes the folder `name` of this folder (0700), which must not exist yet, and enters it.
  Result<Folder> CreateFolder(std::string_view name) const;

  // What stands at `relative` (a link is reported as a link, never followed).
  EntryKind KindOf(std::string_view relative) const;

  // The entries of this folder, without "." and "..". A failure when it cannot be listed.
  Result<std::vector<Entry>> List() const;

  // Removes the file or link `name` of this folder (a link itself, never what it points at).
  // Missing is not a failure.
  std::optional<Failure> RemoveFile(std::string_view name) const;

  // Removes the folder `name` of this folder with everything inside, never descending into a
  // link (a link inside is removed itself). Missing is not a failure; what cannot be removed
  // is passed over and the folder stays: a failure.
  std::optional<Failure> RemoveTree(std::string_view name) const;

  // Renames the entry `from` of this folder onto `to` of `target` (a file or link at `to` is
  // replaced itself, never written through).
  std::optional<Failure> Rename(std::string_view from, const Folder& target,
                                std::string_view to) const;

  // The path of `relative` inside this folder, for messages.
  std::filesystem::path PathOf(std::string_view relative) const;

  struct Handle;

 private:
  friend class NewFile;
  std::filesystem::path path_;
  std::unique_ptr<Handle> handle_;
};

// A whole file written anew: "<name>.part" beside `name` made exclusively (a stale one of an
// interrupted run is removed first; a link at either name is refused), filled, then renamed
// onto `name`.
// Removed when destroyed uncommitted. One run per working folder (the run lock) keeps two
// writers from meeting at one name.
class NewFile {
 public:
  ~NewFile();
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // In `folder` (which must outlive this), for the file `name` of that folder.
  static Result<NewFile> Create(const Folder& folder, std::string_view name);

  File& file() { return file_; }

  // Closes the file and puts it in place of `name` (a file or link there is replaced itself).
  // On a failure the temporary file is removed and `name` stays as it was.
  std::optional<Failure> Commit();

 private:
  NewFile() = default;
  void Discard();
  const Folder* folder_ = nullptr;
  std::string name_;
  std::string temporary_;
  File file_;
};

// Shorthands on a trusted folder and a name below it.

// The whole file (at most `limit` bytes; larger is a failure).
Result<std::string> ReadWholeFile(const std::filesystem::path& folder, std::string_view relative,
                                  uint64_t limit = 64ull << 20);

// Replaces the file with `bytes` (NewFile), making its folders when missing.
std::optional<Failure> WriteWholeFile(const std::filesystem::path& folder,
                                      std::string_view relative, std::string_view bytes);

// Opens `folder` and then `relative` below it.
Result<File> OpenFile(const std::filesystem::path& folder, std::string_view relative,
                      Access access);

// Makes `relative` and its missing parents below `folder` (each 0700).
std::optional<Failure> MakeFolders(const std::filesystem::path& folder, std::string_view relative);

// Removes the file or link `relative` below `folder`; missing is fine.
std::optional<Failure> RemoveFile(const std::filesystem::path& folder, std::string_view relative);

// Removes the folder `relative` below `folder` with everything in it, never through a link.
std::optional<Failure> RemoveTree(const std::filesystem::path& folder, std::string_view relative);

// What stands at `relative` below `folder`.
EntryKind KindOf(const std::filesystem::path& folder, std::string_view relative);

// Copies the file `source` (anywhere: the user's own file, read as it stands) onto `relative`
// below `folder` as a NewFile.
std::optional<Failure> CopyIntoFolder(const std::filesystem::path& source,
                                      const std::filesystem::path& folder,
                                      std::string_view relative);

// The last step of `path` (its file name) as UTF-8, to pair with path.parent_path() in the calls
// above.
std::string LastStep(const std::filesystem::path& path);

// Copies the working file `fromRelative` below `fromFolder` (never through a link) onto
// `toRelative` below `toFolder` as a NewFile; the bytes copied in `copied` when given.
std::optional<Failure> CopyWithin(const std::filesystem::path& fromFolder,
                                  std::string_view fromRelative,
                                  const std::filesystem::path& toFolder,
                                  std::string_view toRelative, uint64_t* copied = nullptr);

// `relative` split at '/', or nullopt when a step is empty, "." or "..".
std::optional<std::vector<std::string>> SplitRelative(std::string_view relative);

// "P is a link, which is never followed; remove it" and the like, for messages.
Failure LinkFailure(const std::filesystem::path& path);
Failure SystemFailure(std::string_view what, const std::filesystem::path& path, int error);

}  // namespace korvan::workdir
