#include "frontend/number_option.h"

#include <charconv>
#include <string>

namespace korvan::frontend {

CLI::Validator WholeNumberFrom(long long least, long long most) {
  const std::string range = "from " + std::to_string(least) + " to " + std::to_string(most);
  return CLI::Validator(
      [least, most, range](std::string& value) -> std::string {
        long long number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, number);
        if (value.empty() || error != std::errc() || stop != end || number < least ||
            number > most) {
          return value + " is not a whole number " + range;
        }
        return {};
      },
      range);
}

}  // namespace korvan::frontend
