#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "frontend/mo_catalogue.h"
#include "frontend/translation.h"

namespace korvan::frontend {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A catalogue as msgfmt lays one out: header, the two tables, then the strings, each with its
// NUL. `bigEndian` writes every number the other way round, as a catalogue made on such a
// machine has them.
std::string MoFile(const Entries& entries, bool bigEndian = false) {
  std::string bytes;
  const auto word = [&](uint32_t value) {
    for (int i = 0; i < 4; ++i) {
      bytes += static_cast<char>(value >> (bigEndian ? 8 * (3 - i) : 8 * i));
    }
  };
  const auto count = static_cast<uint32_t>(entries.size());
  word(0x950412de);
  word(0);
  word(count);
  word(28);
  word(28 + 8 * count);
  word(0);
  word(0);
  uint32_t offset = 28 + 16 * count;
  for (const bool translations : {false, true}) {
    for (const auto& [original, translation] : entries) {
      const std::string& text = translations ? translation : original;
      word(static_cast<uint32_t>(text.size()));
      word(offset);
      offset += static_cast<uint32_t>(text.size()) + 1;
    }
  }
  for (const bool translations : {false, true}) {
    for (const auto& [original, translation] : entries) {
      bytes += (translations ? translation : original) + '\0';
    }
  }
  return bytes;
}

TEST(MoCatalogueTest, FindsTheTranslationsOfEitherByteOrderAndLeavesOutWhatItCannotServe) {
  const Entries entries{{"", "Content-Type: text/plain; charset=UTF-8\n"},
                        {"the update file {1} does not exist", "файл обновления {1} не найден"},
                        {"Firmware:", "Прошивка:"},
                        {"not translated yet", ""},
                        {std::string("one\0many", 8), "одна"},
                        {"menu\x04Open", "Открыть"}};
  for (const bool bigEndian : {false, true}) {
    std::string error;
    const auto catalogue = MoCatalogue::Parse(MoFile(entries, bigEndian), error);
    ASSERT_TRUE(catalogue) << error;
    EXPECT_EQ(catalogue->Size(), 2U);
    ASSERT_NE(catalogue->Find("Firmware:"), nullptr);
    EXPECT_EQ(*catalogue->Find("Firmware:"), "Прошивка:");
    EXPECT_EQ(*catalogue->Find("the update file {1} does not exist"),
              "файл обновления {1} не найден");
    for (const char* absent : {"", "not translated yet", "one", "Open", "Firmware"}) {
      EXPECT_EQ(catalogue->Find(absent), nullptr) << absent;
    }
  }
}

TEST(MoCatalogueTest, RefusesFilesThatAreNotCataloguesOrPointOutsideThemselves) {
  const std::string good = MoFile({{"Firmware:", "Прошивка:"}});
  std::string noNul = good;
  noNul.back() = 'x';  // the last string's NUL
  std::string hugeCount = good;
  hugeCount[8] = '\xff';
  hugeCount[11] = '\x7f';
  std::string farString = good;
  farString[32] = '\xff';  // the first original's offset
  farString[33] = '\xff';
  std::string laterFormat = good;
  laterFormat[6] = 2;
  const std::pair<std::string, std::string> cases[] = {
      {"", "shorter than a catalogue's header"},
      {good.substr(0, 27), "shorter than a catalogue's header"},
      {std::string(64, 'x'), "not a catalogue: no .mo magic number"},
      {laterFormat, "a catalogue of a later format (revision 2)"},
      {hugeCount, "its tables run past the end of the file"},
      {farString, "entry 0 points outside the file"},
      {noNul, "entry 0 points outside the file"},
      {good.substr(0, good.size() - 3), "entry 0 points outside the file"},
  };
  for (const auto& [bytes, reason] : cases) {
    std::string error;
    EXPECT_FALSE(MoCatalogue::Parse(bytes, error)) << reason;
    EXPECT_EQ(error, reason);
  }
}

// The catalogue the build makes from po/ru.po (msgfmt's own output) reads as the C library
// reads it: the reader on Windows serves what gettext serves on Linux.
TEST(MoCatalogueTest, ReadsTheBuiltRussianCatalogue) {
  std::ifstream in(KORVAN_RU_CATALOGUE, std::ios::binary);
  ASSERT_TRUE(in) << KORVAN_RU_CATALOGUE;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string error;
  const auto catalogue = MoCatalogue::Parse(bytes, error);
  ASSERT_TRUE(catalogue) << error;
  EXPECT_GT(catalogue->Size(), 100U);
  for (const char* english : {"the update file {1} does not exist", "Firmware:"}) {
    const std::string* russian = catalogue->Find(english);
    ASSERT_NE(russian, nullptr) << english;
    EXPECT_NE(*russian, english);
  }
}

TEST(TranslationTest, SubstitutesNumberedValuesWhereverTheTextPutsThem) {
  const struct {
    const char* pattern;
    std::string expected;
  } cases[] = {
      {"{1} is {2} bytes", "a.bin is 12 bytes"},
      {"{2} байт в {1}", "12 байт в a.bin"},
      {"{1}{1}", "a.bina.bin"},
      {"{3} stays, {0} stays, {x} stays, {12} is {1}2",
       "{3} stays, {0} stays, {x} stays, {12} is a.bin2"},
      {"{", "{"},
      {"{1", "{1"},
      {"ends with {", "ends with {"},
  };
  for (const auto& [pattern, expected] : cases) {
    EXPECT_EQ(Substitute(pattern, {"a.bin", "12"}), expected) << pattern;
  }
  // A value is inserted as it is, never read as a pattern itself.
  EXPECT_EQ(Substitute("{1} and {2}", {"{2}", "x"}), "{2} and x");
  // Before a translation is started, every text is the English one.
  EXPECT_STREQ(Tr("Firmware:"), "Firmware:");
  EXPECT_EQ(Tr("{1} is empty", {"a.bin"}), "a.bin is empty");
}

}  // namespace
}  // namespace korvan::frontend
