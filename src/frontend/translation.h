// The command line's own texts in the user's language. The source holds them in English; the
// catalogues built from po/ (korvan.mo, one per language) hold their translations. Texts of the
// described program (the window's Russian and Korean texts, which the command line prints beside
// its own) are never passed through here.
//
//   Tr("the device stopped taking data")                  a fixed text
//   Tr("{1} is empty", {path})                            a sentence with values: the
//                                                         translation may put them in its own
//                                                         order, so a sentence is always one text
//   TrLater("Firmware")                                   marks a text of a table for the
//                                                         template; Tr(...) it where it is shown
//
// Before StartTranslation (and in the tests, which call the commands in-process) every text is
// the English one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace korvan::frontend {

// Chooses the catalogue of the user's language, once, at the start of main: on Linux the
// locale's messages category (LC_ALL, LC_MESSAGES, LANG, and LANGUAGE) through the C library's
// gettext; on Windows the same variables when set, else the user's interface language, read
// from korvan.mo beside the program. English when there is no catalogue for the language.
void StartTranslation();

// `english` in the user's language.
const char* Tr(const char* english);

// Tr(pattern) with {1}, {2}, ... replaced by `values` in order of number. A number with no value
// and every other brace is left as it stands.
std::string Tr(const char* pattern, std::initializer_list<std::string_view> values);

// Marks `english` for the template without translating it (static tables).
constexpr const char* TrLater(const char* english) {
  return english;
}

// `pattern` with {1}, {2}, ... replaced by `values` (what Tr does after the lookup).
std::string Substitute(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace korvan::frontend
