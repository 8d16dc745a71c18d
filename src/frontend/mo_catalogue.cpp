/*
 * Turns the bytes of a .mo file into a map from each plain original to its translation. Reader
 * reads 32-bit words in either byte order and the (length, offset) string entries they describe,
 * refusing anything that would reach past the buffer. Parse picks the byte order by which reader
 * sees kMagic in the first word, rejects major revisions above 1, checks that both tables fit,
 * then copies each entry that is neither the header, a plural nor a context. Find looks a text up
 * in that map.
 */
#include "frontend/mo_catalogue.h"

#include <cstdint>

namespace korvan::frontend {
namespace {

constexpr uint32_t kMagic = 0x950412de;
constexpr size_t kHeaderBytes = 28;

class Reader {
 public:
  Reader(std::string_view bytes, bool swapped) : bytes_(bytes), swapped_(swapped) {}

  std::optional<uint32_t> Word(uint64_t offset) const {
    if (offset + 4 > bytes_.size()) {
      return std::nullopt;
    }
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<uint8_t>(bytes_[offset + static_cast<uint64_t>(i)]);
      // The little reader puts byte 0 lowest and the big reader puts it highest, so exactly one
      // byte order is used for the whole file.
      value |= static_cast<uint32_t>(byte) << (swapped_ ? 8 * (3 - i) : 8 * i);
    }
    return value;
  }

  // The string a table entry (length, offset) at `entry` points to; the NUL after it must be
  // inside the file, as the format promises.
  std::optional<std::string_view> String(uint64_t entry) const {
    const auto length = Word(entry);
    const auto offset = Word(entry + 4);
    // The sum is taken in 64 bits, so a 32-bit offset plus a 32-bit length cannot wrap around and
    // pass the check.
    if (!length || !offset || uint64_t{*offset} + *length + 1 > bytes_.size() ||
        bytes_[*offset + *length] != '\0') {
      return std::nullopt;
    }
    return bytes_.substr(*offset, *length);
  }

 private:
  std::string_view bytes_;
  bool swapped_;
};

}  // namespace

std::optional<MoCatalogue> MoCatalogue::Parse(std::string_view bytes, std::string& error) {
  if (bytes.size() < kHeaderBytes) {
    error = "shorter than a catalogue's header";
    return std::nullopt;
  }
  const Reader little(bytes, false);
  const Reader big(bytes, true);
  const Reader* reader = nullptr;
  if (little.Word(0) == kMagic) {
    reader = &little;
  } else if (big.Word(0) == kMagic) {
    reader = &big;
  } else {
    error = "not a catalogue: no .mo magic number";
    return std::nullopt;
  }
  // The header check above guarantees these words exist. The major revision sits in the top 16
  // bits, so 0x00010000 gives 1 and is accepted.
  const uint32_t revision = *reader->Word(4);
  if ((revision >> 16) > 1) {
    error = "a catalogue of a later format (revision " + std::to_string(revision >> 16) + ")";
    return std::nullopt;
  }
  const uint64_t count = *reader->Word(8);
  const uint64_t originals = *reader->Word(12);
  const uint64_t translations = *reader->Word(16);
  // Each entry is 8 bytes; with count 3 and originals at 28 the table needs bytes 28 to 51, so a
  // 50-byte file fails here.
  if (originals + count * 8 > bytes.size() || translations + count * 8 > bytes.size()) {
    error = "its tables run past the end of the file";
    return std::nullopt;
  }
  MoCatalogue catalogue;
  catalogue.translations_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const auto original = reader->String(originals + i * 8);
    const auto translation = reader->String(translations + i * 8);
    if (!original || !translation) {
      error = "entry " + std::to_string(i) + " points outside the file";
      return std::nullopt;
    }
    // An empty original is the header, a NUL marks plural forms and 0x04 a context.
    const bool special = original->empty() || original->find('\0') != std::string_view::npos ||
                         original->find('\x04') != std::string_view::npos;
    // An empty translation is dropped, so Find reports none and Tr shows the English text.
    if (!special && !translation->empty()) {
      catalogue.translations_.emplace(*original, *translation);
    }
  }
  return catalogue;
}

const std::string* MoCatalogue::Find(std::string_view original) const {
  const auto found = translations_.find(std::string(original));
  return found == translations_.end() ? nullptr : &found->second;
}

}  // namespace korvan::frontend
