#include "cli/time_left.h"

#include <cstdio>

#include "frontend/translation.h"

namespace korvan::cli {

using frontend::Tr;

std::optional<TimeLeft> EstimateTimeLeft(std::chrono::milliseconds elapsed, uint64_t moved,
                                         uint64_t remaining) {
  if (remaining == 0 || elapsed < kEstimateAfter) {
    return std::nullopt;
  }
  TimeLeft estimate;
  const auto ms = static_cast<uint64_t>(elapsed.count());
  estimate.bytesPerSecond = moved * 1000 / ms;
  if (moved == 0) {
    return estimate;  // no rate to go by
  }
  // Rounded up: "0:00 left" would claim the work is done.
  const uint64_t seconds = (remaining * ms + moved * 1000 - 1) / (moved * 1000);
  estimate.left = std::chrono::seconds(seconds);
  return estimate;
}

std::string TimeLeftText(const TimeLeft& estimate) {
  const std::string rate = std::to_string(estimate.bytesPerSecond / 1024);
  if (!estimate.left) {
    // TRANSLATORS: the transfer rate of a long copy or write ({1} kibibytes a second) on the
    // live progress line, while nothing has moved for a while.
    return Tr("{1} KiB/s, time left unknown", {rate});
  }
  const auto total = static_cast<long long>(estimate.left->count());
  char clock[32];
  if (total >= 3600) {
    std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(clock, sizeof clock, "%lld:%02lld", total / 60, total % 60);
  }
  // TRANSLATORS: on the live progress line: {1} is the rate in kibibytes a second, {2} the time
  // still to go as minutes:seconds or hours:minutes:seconds ("1:05", "1:02:03").
  return Tr("{1} KiB/s, {2} left", {rate, clock});
}

}  // namespace korvan::cli
