#include "frontend/number_option.h"

#include <charconv>
#include <string>

#include "frontend/translation.h"

namespace korvan::frontend {

CLI::Validator WholeNumberFrom(long long least, long long most) {
  const std::string from = std::to_string(least);
  const std::string to = std::to_string(most);
  return CLI::Validator(
      [least, most, from, to](std::string& value) -> std::string {
        long long number = 0;
        const char* end = value.data() + value.size();
        const auto [stop, error] = std::from_chars(value.data(), end, number);
        if (value.empty() || error != std::errc() || stop != end || number < least ||
            number > most) {
          // TRANSLATORS: {1} is the value given to an option, {2} and {3} the lowest and highest
          // it may be. CLI11 puts the option's name before it: "--backups: -1 is not ...".
          return Tr("{1} is not a whole number from {2} to {3}", {value, from, to});
        }
        return {};
      },
      // TRANSLATORS: the numbers an option takes, shown in the help after its value's name:
      // "--drive N:from 0 to 25".
      Tr("from {1} to {2}", {from, to}));
}

}  // namespace korvan::frontend
