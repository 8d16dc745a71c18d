/*
 * Turns the global options' text values into checked values: type bytes, --device-dir values, the
 * simulated-fault environment variable and the update server address. Each parser returns nullopt
 * on bad input, and those that take an `error` string fill it with a translated message before
 * doing so. Numbers are read by ParseUnsigned in decimal, or in hexadecimal after 0x, except the
 * fault's drive and count, which are decimal only.
 */
#include "frontend/global_options.h"

#include <charconv>

#include "app/addresses.h"
#include "device/scsi_transport.h"
#include "frontend/translation.h"
#include "sources/url_credentials.h"

namespace korvan::frontend {
namespace {

// The whole text must be consumed: "12a", "" and "-1" fail, and so does "0x", which is too short
// for the hex prefix and stops parsing at the 'x'. "0x1F" gives 31; a value too large for unsigned
// fails through from_chars' out-of-range error.
std::optional<unsigned> ParseUnsigned(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

// "255" or "0xFF" pass; "0x100" parses to 256 and is refused.
std::optional<uint8_t> ParseTypeByte(const std::string& text) {
  const auto value = ParseUnsigned(text);
  if (!value || *value > 0xFF) {
    return std::nullopt;
  }
  return static_cast<uint8_t>(*value);
}

std::optional<DeviceDirOption> ParseDeviceDir(const std::string& text, std::string& error) {
  // The last '@' splits the value, so a folder name may contain '@': "a@b@2" gives folder "a@b" on
  // drive 2. Without any '@' the default simulated drive is used.
  const auto at = text.rfind('@');
  if (at == std::string::npos) {
    if (text.empty()) {
      error = Tr("--device-dir needs a folder");
      return std::nullopt;
    }
    return DeviceDirOption{text, kDefaultSimulatedDrive};
  }
  const auto drive = ParseUnsigned(std::string_view(text).substr(at + 1));
  if (!drive || *drive > static_cast<unsigned>(kLastDrive)) {
    // TRANSLATORS: {1} is the value given to the option --device-dir, "DIR@N"; {2} and {3} the
    // lowest and highest drive numbers.
    error = Tr("--device-dir {1}: the drive after '@' must be a number from {2} to {3}",
               {text, std::to_string(kFirstDrive), std::to_string(kLastDrive)});
    return std::nullopt;
  }
  // Checked after the drive, so "@2" reaches here with a valid drive but no folder, while "@x"
  // reports the drive instead.
  if (at == 0) {
    // TRANSLATORS: {1} is the value given to the option --device-dir, "@N" with no folder.
    error = Tr("--device-dir {1}: the folder is missing before '@'", {text});
    return std::nullopt;
  }
  return DeviceDirOption{text.substr(0, at), static_cast<int>(*drive)};
}

// Accepts "stall@N" or "unplug@N", optionally followed by ":D". The drive suffix is split off at
// the first ':' and checked first, then cut away before the kind and count are read: "unplug@5:2"
// gives Unplug, 5 answered, drive 2. Without ':' the drive stays empty.
std::optional<SimulatedFault> ParseSimulatedFault(std::string_view text, std::string& error) {
  std::optional<int> drive;
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    const std::string_view driveText = text.substr(colon + 1);
    int value = -1;
    const auto [end, failure] =
        std::from_chars(driveText.data(), driveText.data() + driveText.size(), value);
    if (driveText.empty() || failure != std::errc() || end != driveText.data() + driveText.size() ||
        value < kFirstDrive || value > kLastDrive) {
      error = Tr(
          // TRANSLATORS: {1}={2} is an environment variable and its value, "NAME=stall@N:D"; {3}
          // and {4} the lowest and highest drive numbers.
          "{1}={2}: the drive after ':' must be a number from {3} to {4}",
          {kSimulateFaultVariable, text, std::to_string(kFirstDrive), std::to_string(kLastDrive)});
      return std::nullopt;
    }
    drive = value;
    text = text.substr(0, colon);
  }
  const auto at = text.find('@');
  const std::string_view kind = text.substr(0, at);
  SimulatedFault fault;
  uint64_t answered = 0;
  // With no '@' the count is empty and countOk is false, so a bare "stall" is refused like an
  // unknown kind.
  const std::string_view count =
      at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
  const auto [end, failure] = std::from_chars(count.data(), count.data() + count.size(), answered);
  const bool countOk =
      !count.empty() && failure == std::errc() && end == count.data() + count.size();
  if (kind == "stall" && countOk) {
    fault.kind = SimulatedFault::Kind::Stall;
  } else if (kind == "unplug" && countOk) {
    fault.kind = SimulatedFault::Kind::Unplug;
  } else {
    error = Tr(
        // TRANSLATORS: {1}={2} is an environment variable and its value; stall@N, unplug@N and
        // :D are what the value may be, typed as they stand.
        "{1}={2}: expected stall@N or unplug@N, N the commands the device answers first (and :D "
        "to aim it at drive D alone)",
        {kSimulateFaultVariable, text});
    return std::nullopt;
  }
  fault.answered = answered;
  fault.drive = drive;
  return fault;
}

// The option wins, then a non-empty environment value, then kDefaultServerUrl. The message shows
// the address through HideUrlCredentials rather than as given.
std::optional<std::string> ResolveServerUrl(const std::string& option, const char* environment,
                                            std::string& error) {
  std::string url(kDefaultServerUrl);
  if (!option.empty()) {
    url = option;
  } else if (environment != nullptr && *environment != '\0') {
    url = environment;
  }
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
    // TRANSLATORS: {1} is the address given.
    error = Tr("the update server must be an http:// or https:// address: {1}",
               {HideUrlCredentials(url)});
    return std::nullopt;
  }
  if (url.back() != '/') {
    url += '/';
  }
  return url;
}

}  // namespace korvan::frontend
