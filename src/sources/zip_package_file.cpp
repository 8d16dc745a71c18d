#include "sources/zip_package_file.h"

#ifdef _WIN32
#include <minizip/iowin32.h>
#endif

#include <algorithm>
#include <vector>

namespace korvan {
namespace {

constexpr uint8_t kEndSignature[] = {'P', 'K', 5, 6};

std::size_t CommentLength(std::span<const uint8_t> record) {
  return static_cast<std::size_t>(record[20] | record[21] << 8);
}

// The last kZipEndRecordSize + kZipLongestComment bytes of the file, and its size, through
// minizip's file functions (so that on Windows the wide name is used as minizip will use it).
std::optional<std::vector<uint8_t>> ReadTail(const zlib_filefunc64_def& files, const void* name,
                                             ZPOS64_T& size) {
  voidpf stream =
      files.zopen64_file(files.opaque, name, ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  if (stream == nullptr) {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> tail;
  if (files.zseek64_file(files.opaque, stream, 0, ZLIB_FILEFUNC_SEEK_END) == 0 &&
      (size = files.ztell64_file(files.opaque, stream)) != static_cast<ZPOS64_T>(-1)) {
    const auto wanted =
        static_cast<std::size_t>(std::min<ZPOS64_T>(size, kZipEndRecordSize + kZipLongestComment));
    std::vector<uint8_t> bytes(wanted);
    if (files.zseek64_file(files.opaque, stream, size - wanted, ZLIB_FILEFUNC_SEEK_SET) == 0 &&
        files.zread_file(files.opaque, stream, bytes.data(), static_cast<uLong>(wanted)) ==
            wanted) {
      tail = std::move(bytes);
    }
  }
  files.zclose_file(files.opaque, stream);
  return tail;
}

// A record at the very start is a package without items when it says so: no disks, no
// entries, an empty central directory at offset 0.
bool IsEmptyPackageRecord(std::span<const uint8_t> record) {
  return std::all_of(record.begin() + 4, record.begin() + 20, [](uint8_t b) { return b == 0; });
}

}  // namespace

std::optional<std::size_t> FindZipEndRecord(std::span<const uint8_t> tail) {
  if (tail.size() < kZipEndRecordSize) {
    return std::nullopt;
  }
  // Nearest the end first, as zip readers search; the comment length decides, so a signature
  // that is comment text (it would leave bytes behind its own comment) is passed over.
  for (std::size_t at = tail.size() - kZipEndRecordSize + 1; at-- > 0;) {
    const auto record = tail.subspan(at, kZipEndRecordSize);
    if (std::equal(std::begin(kEndSignature), std::end(kEndSignature), record.begin()) &&
        at + kZipEndRecordSize + CommentLength(record) == tail.size()) {
      return at;
    }
  }
  return std::nullopt;
}

ZipPackageFile::ZipPackageFile() {
#ifdef _WIN32
  // By the wide name, so that any folder name works, not only those of the ANSI code page.
  fill_win32_filefunc64W(&files_);
#else
  fill_fopen64_filefunc(&files_);
#endif
  // WARNING: the trimmed set passes `this` where the platform's functions get their own opaque
  // pointer. Both platforms' sets keep no state there (it is null), so those not replaced here
  // are called with `this` harmlessly; Read and Seek hand the platform's own pointer on.
  trimmed_ = files_;
  trimmed_.zread_file = &ZipPackageFile::Read;
  trimmed_.zseek64_file = &ZipPackageFile::Seek;
  trimmed_.opaque = this;
}

unzFile ZipPackageFile::Open(const std::filesystem::path& path, Kind& kind) {
  kind = Kind::Unusable;
  ZPOS64_T size = 0;
  const auto tail = ReadTail(files_, path.c_str(), size);
  if (!tail) {
    return nullptr;
  }
  const std::optional<std::size_t> found = FindZipEndRecord(*tail);
  unzFile zip = nullptr;
  if (!found) {
    zip = unzOpen2_64(path.c_str(), &files_);
  } else if (const ZPOS64_T record = size - tail->size() + *found; record == 0) {
    // minizip never looks at offset 0.
    if (IsEmptyPackageRecord(std::span(*tail).subspan(*found, kZipEndRecordSize))) {
      kind = Kind::Empty;
    }
    return nullptr;
  } else {
    end_ = record + kZipEndRecordSize;
    zip = unzOpen2_64(path.c_str(), &trimmed_);
  }
  if (zip != nullptr) {
    kind = Kind::Zip;
  }
  return zip;
}

// The trimmed file's functions: the platform's, with nothing to read behind end_ and the end
// there. Item data and the central directory all lie before the end record, so nothing minizip
// needs is cut off.
uLong ZipPackageFile::Read(voidpf opaque, voidpf stream, void* buffer, uLong size) {
  const auto& self = *static_cast<const ZipPackageFile*>(opaque);
  const zlib_filefunc64_def& files = self.files_;
  const ZPOS64_T at = files.ztell64_file(files.opaque, stream);
  if (at == static_cast<ZPOS64_T>(-1) || at >= self.end_) {
    return 0;
  }
  const auto allowed = static_cast<uLong>(std::min<ZPOS64_T>(size, self.end_ - at));
  return files.zread_file(files.opaque, stream, buffer, allowed);
}

long ZipPackageFile::Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin) {
  const auto& self = *static_cast<const ZipPackageFile*>(opaque);
  const zlib_filefunc64_def& files = self.files_;
  if (origin == ZLIB_FILEFUNC_SEEK_END) {
    // minizip asks for the end itself (offset 0) to learn the size; unsigned arithmetic keeps
    // any other offset relative to the trimmed end.
    return files.zseek64_file(files.opaque, stream, self.end_ + offset, ZLIB_FILEFUNC_SEEK_SET);
  }
  return files.zseek64_file(files.opaque, stream, offset, origin);
}

}  // namespace korvan
