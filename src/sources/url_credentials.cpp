#include "sources/url_credentials.h"

#include <algorithm>

namespace korvan {

std::string HideUrlCredentials(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) {
    return std::string(url);
  }
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  // The last '@' of the authority ends the user information: a password may hold an '@' of its
  // own when the user did not escape it, and all of it is hidden.
  const size_t at = url.substr(0, end).rfind('@');
  if (at == std::string_view::npos || at < start) {
    return std::string(url);
  }
  std::string shown(url.substr(0, start));
  shown += "***";
  shown += url.substr(at);
  return shown;
}

}  // namespace korvan
