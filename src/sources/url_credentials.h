// A password given inside a URL ("http://user:secret@host/...") must not reach the screen, a
// log or history.jsonl: every URL the program shows or records passes through here first.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

// `url` with the user information of its authority ("user:secret@", or "user@") replaced by
// "***@"; any other text comes back unchanged. Only the part between "://" and the first '/',
// '?' or '#' is looked at, so an '@' in a path is left alone.
std::string HideUrlCredentials(std::string_view url);

}  // namespace korvan
