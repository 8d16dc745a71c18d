// Which update server the front ends ask: --server, else KORVAN_SERVER, else the built-in one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "app/addresses.h"
#include "frontend/global_options.h"
#include "sources/url_credentials.h"

namespace korvan {
namespace {

// Each case gives ResolveServerUrl the --server text, the KORVAN_SERVER value (nullptr when the
// variable is unset) and the URL expected back, where nullopt means refused. The cases show that
// an empty variable counts as unset, that the option wins over the variable, that a missing final
// slash is added, and that file, ftp and scheme-less text are all refused.
TEST(ServerUrlTest, OptionThenEnvironmentThenDefault) {
  struct Case {
    const char* name;
    std::string option;
    const char* environment;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {"nothing given", "", nullptr, std::string(kDefaultServerUrl)},
      {"empty variable", "", "", std::string(kDefaultServerUrl)},
      {"variable", "", "http://127.0.0.1:8080/wp-content/db/",
       "http://127.0.0.1:8080/wp-content/db/"},
      {"the option wins", "https://mirror.example/wp-content/db/", "http://other/",
       "https://mirror.example/wp-content/db/"},
      {"a slash is added", "http://h/wp-content/db", nullptr, "http://h/wp-content/db/"},
      {"not the web", "file:///etc/", nullptr, std::nullopt},
      {"a bad variable", "", "ftp://h/", std::nullopt},
      {"no scheme", "h/wp-content/db/", nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(frontend::ResolveServerUrl(c.option, c.environment, error), c.url) << c.name;
    // A refusal must fill error and an accepted URL must leave it empty, so a caller may test
    // either one.
    EXPECT_EQ(error.empty(), c.url.has_value()) << c.name;
  }
}

// HideUrlCredentials turns everything between "//" and the host's '@' into "***", taking the last
// '@' before the path, so an unescaped '@' in a password is hidden too. An '@' after the path or
// query begins stays, and text with no scheme comes back as it is.
TEST(ServerUrlTest, APasswordInAUrlIsNeverShown) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://user:secret@h:8080/wp-content/db/", "http://***@h:8080/wp-content/db/"},
      {"https://user@h/db/", "https://***@h/db/"},
      {"http://us:p@ss@h/db", "http://***@h/db"},      // an unescaped '@' in the password
      {"http://h/db/a@b.zip", "http://h/db/a@b.zip"},  // an '@' in the path is the path's
      {"http://h?x=a@b", "http://h?x=a@b"},
      {"http://:@h/", "http://***@h/"},
      {"no scheme user:pw@h", "no scheme user:pw@h"},
      {"", ""},
  };
  for (const auto& [url, shown] : cases) {
    EXPECT_EQ(HideUrlCredentials(url), shown) << url;
  }
  std::string error;
  // Even when a URL is refused, its error message must not echo the password.
  EXPECT_FALSE(frontend::ResolveServerUrl("ftp://user:secret@h/", nullptr, error));
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
}

}  // namespace
}  // namespace korvan
