// How ZipExtractor hands a package to minizip. minizip looks for the end-of-central-directory
// record only in the last 65,535 bytes of a file, which misses the record of a package with a
// comment of 65,514 bytes or more (the format allows 65,535 behind the record's own 22), and it
// takes the last "PK\5\6" it meets, one inside the comment too. So the record is found here,
// and minizip is shown the file only up to the record's end, where its own search finds it.
#pragma once

#include <minizip/unzip.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace korvan {

inline constexpr std::size_t kZipEndRecordSize = 22;
inline constexpr std::size_t kZipLongestComment = 0xFFFF;

// Where in `tail`, the last kZipEndRecordSize + kZipLongestComment bytes of a file (or all of a
// shorter one), the end record starts: the one nearest the end whose comment length reaches
// exactly the end of the file. A "PK\5\6" inside a comment does not reach it. nullopt when
// no record does.
std::optional<std::size_t> FindZipEndRecord(std::span<const uint8_t> tail);

// One package opened for minizip. The minizip handle it gives calls back into this object:
// keep it, unmoved, until that handle is closed.
class ZipPackageFile {
 public:
  enum class Kind {
    Zip,       // open: the handle reads it
    Empty,     // a package without items, which minizip cannot open (its record comes first)
    Unusable,  // not readable, or not a zip minizip can read
  };

  ZipPackageFile();
  ZipPackageFile(const ZipPackageFile&) = delete;
  ZipPackageFile& operator=(const ZipPackageFile&) = delete;

  // Opens `path` read-only. A handle (for unzClose) only when Kind::Zip. A file whose every
  // record leaves bytes behind its comment is given to minizip as it stands, whose own search
  // then decides.
  unzFile Open(const std::filesystem::path& path, Kind& kind);

 private:
  static uLong Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
  static long Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);

  zlib_filefunc64_def files_{};    // the platform's own file functions
  zlib_filefunc64_def trimmed_{};  // the same, with the file ending at end_
  ZPOS64_T end_ = 0;
};

}  // namespace korvan
