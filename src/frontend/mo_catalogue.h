// A catalogue of translations in GNU gettext's binary form (.mo), for the platform whose C
// library has no gettext (Windows). The file comes from beside the program and is read as
// outside input: every offset and length is checked against the file before it is followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace korvan::frontend {

class MoCatalogue {
 public:
  // The catalogue in `bytes`, or nullopt with `error` saying why it is not one. Entries with a
  // context or plural forms are left out (the program uses neither), as is the header.
  static std::optional<MoCatalogue> Parse(std::string_view bytes, std::string& error);

  // The translation of `original`, or nullptr when the catalogue has none (or an empty one).
  const std::string* Find(std::string_view original) const;

  size_t Size() const { return translations_.size(); }

 private:
  std::unordered_map<std::string, std::string> translations_;
};

}  // namespace korvan::frontend
