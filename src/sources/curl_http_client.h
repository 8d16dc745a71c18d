// HttpClient over libcurl: http and https only (redirects too, at most five, and from https
// only to https), a connect time-out, a stall time-out, the limits each transfer is given,
// proxies from the usual environment variables, and a cancel that takes effect within a tenth
// of a second even when no byte arrives.
#pragma once

#include <chrono>
#include <string>

#include "sources/http_client.h"

namespace korvan {

struct CurlOptions {
  std::chrono::seconds connectTimeout{15};
  // A transfer slower than one byte a second for this long is given up.
  std::chrono::seconds stallTimeout{30};
  // Certificate authorities to trust instead of the system's (a PEM file); empty: the system's.
  std::string caFile{};
};

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(CurlOptions options = {});
  HttpOutcome Download(std::string_view url, const std::filesystem::path& target,
                       const TransferLimits& limits, const HttpProgress& progress) override;

 private:
  CurlOptions options_;
};

}  // namespace korvan
