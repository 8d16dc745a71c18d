#include "frontend/translation.h"

#include <filesystem>
#include <optional>

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "frontend/mo_catalogue.h"
#else
#include <libintl.h>

#include <clocale>
#endif

namespace korvan::frontend {
namespace {

namespace fs = std::filesystem;

constexpr char kDomain[] = "korvan";

#ifdef _WIN32

// Read once by StartTranslation, before any other thread runs; only read after that.
std::optional<MoCatalogue>& Catalogue() {
  static std::optional<MoCatalogue> catalogue;
  return catalogue;
}

std::optional<fs::path> ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return std::nullopt;
    }
    if (length < path.size()) {
      path.resize(length);
      return fs::path(path).parent_path();
    }
    path.resize(path.size() * 2);
  }
}

// The language the POSIX variables name ("ru" of "ru_RU.UTF-8"), as a Unix-like shell or wine
// passes them; else the user's interface language, for the two the program knows.
std::string UserLanguage() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      const std::string locale(value);
      return locale.substr(0, locale.find_first_of("_.@"));
    }
  }
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_RUSSIAN ? "ru" : "en";
}

#else

// The build tree keeps the catalogues beside the program; an installed program finds them
// below its prefix (/usr/bin/korvan: /usr/share/locale; /usr/bin/locale is a program, not
// a folder).
fs::path CatalogueFolder() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) {
    return "/usr/share/locale";
  }
  const fs::path beside = program.parent_path() / "locale";
  if (fs::is_directory(beside, error)) {
    return beside;
  }
  return program.parent_path().parent_path() / "share" / "locale";
}

#endif

}  // namespace

void StartTranslation() {
#ifdef _WIN32
  const std::string language = UserLanguage();
  const auto folder = ExecutableFolder();
  if (language.empty() || language == "C" || language == "POSIX" || language == "en" || !folder) {
    return;
  }
  const fs::path file = *folder / "locale" / fs::u8path(language) / "LC_MESSAGES" / "korvan.mo";
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  Catalogue() = MoCatalogue::Parse(bytes, error);
#else
  // Only the messages: numbers and character classes stay as the program has always read and
  // printed them.
  std::setlocale(LC_MESSAGES, "");
  bindtextdomain(kDomain, CatalogueFolder().c_str());
  bind_textdomain_codeset(kDomain, "UTF-8");
#endif
}

const char* Tr(const char* english) {
  if (english == nullptr || *english == '\0') {
    return english;  // "" would look up the catalogue's header
  }
#ifdef _WIN32
  if (Catalogue()) {
    if (const std::string* found = Catalogue()->Find(english)) {
      return found->c_str();
    }
  }
  return english;
#else
  return dgettext(kDomain, english);
#endif
}

std::string Tr(const char* pattern, std::initializer_list<std::string_view> values) {
  return Substitute(Tr(pattern), values);
}

std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text;
  text.reserve(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' &&
        pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
      const auto number = static_cast<size_t>(pattern[i + 1] - '1');
      if (number < values.size()) {
        text += values.begin()[number];
        i += 2;
        continue;
      }
    }
    text += pattern[i];
  }
  return text;
}

}  // namespace korvan::frontend
