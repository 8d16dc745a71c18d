// libFuzzer target: any bytes as a translation catalogue (korvan.mo). MoCatalogue::Parse must
// never read outside the bytes, and what it takes must be findable: each translation it serves
// is a string that lies whole inside the file, ending at a NUL the file holds.
#include <cstdint>
#include <string>
#include <string_view>

#include "frontend/mo_catalogue.h"
#include "tests/fuzz/fuzz_support.h"

using korvan::fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // A copy of exactly `size` bytes, so that ASan sees a read past the end.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto catalogue = korvan::frontend::MoCatalogue::Parse(bytes, error);
  Require(catalogue.has_value() == error.empty());
  if (catalogue) {
    Require(catalogue->Size() <= size / 16);
    for (const std::string_view probe :
         {"Firmware:", "", "a", "the update file {1} does not exist"}) {
      if (const std::string* found = catalogue->Find(probe)) {
        Require(!found->empty() && !probe.empty());
        Require(bytes.find(*found + '\0') != std::string::npos);
      }
    }
  }
  return 0;
}
