// libFuzzer target: any bytes as a simulated device folder's latency.txt (and --sim-latency).
// ParseCommandLatency must take exactly the decimal digits, less trailing line breaks, of a
// number from 0 to the largest latency, and give that number; anything else is refused with a
// reason.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/command_latency.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using korvan::fuzz::Require;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto latency = korvan::emu::ParseCommandLatency(raw, error);

  std::string_view digits = raw;
  while (!digits.empty() && (digits.back() == '\n' || digits.back() == '\r')) {
    digits.remove_suffix(1);
  }
  // The expected value by hand, saturating well above the largest latency.
  bool valid = !digits.empty();
  uint64_t value = 0;
  for (const char c : digits) {
    valid = valid && c >= '0' && c <= '9';
    if (valid) {
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT64_C(1) << 40);
    }
  }
  valid = valid && value <= static_cast<uint64_t>(korvan::emu::kMaxCommandLatency.count());
  Require(latency.has_value() == valid);
  if (latency) {
    Require(static_cast<uint64_t>(latency->count()) == value);
  } else {
    Require(!error.empty());
  }
  return 0;
}
