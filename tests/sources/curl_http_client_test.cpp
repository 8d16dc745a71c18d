// The libcurl client against servers on loopback: where a redirect may lead, and the limits
// that end a transfer a server drags out a byte at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "emulator/loopback_server.h"
#include "sources/curl_http_client.h"
#include "tests/support/scoped_temp_dir.h"

#ifndef _WIN32
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <thread>
#include <utility>
#endif

namespace korvan {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CurlHttpClientTest : public ::testing::Test {
 protected:
  // A server with db/small.txt (4 KiB) that plays `fault`.
  std::unique_ptr<emu::LoopbackServer> Serve(emu::ServerFault fault) {
    WriteFile(dir_ / "served" / "db" / "small.txt", std::string(4096, 's'));
    auto server = std::make_unique<emu::LoopbackServer>(dir_ / "served",
                                                        emu::LoopbackServerOptions{.fault = fault});
    EXPECT_TRUE(server->Start()) << server->error();
    return server;
  }

  testing::ScopedTempDir dir_{"korvan_curl_client"};
  fs::path target_ = dir_ / "got" / "file";

  void SetUp() override { fs::create_directories(target_.parent_path()); }
};

// A server that sends a byte every 0.9 s never stalls; the deadline of a small file and the
// lowest average rate of a package end it, each saying which limit it broke. A slow server
// that keeps to the rate finishes.
TEST_F(CurlHttpClientTest, LimitsEndATransferThatDrips) {
  struct Case {
    const char* what;
    emu::ServerFault fault;
    TransferLimits limits;
    HttpResult result;
    const char* said;
  };
  const Case cases[] = {
      {"deadline",
       emu::ServerFault::Drip,
       {.maxBytes = 1 << 20, .deadline = 1500ms},
       HttpResult::TimedOut,
       "within 1.5 s"},
      {"rate",
       emu::ServerFault::Drip,
       {.maxBytes = 1 << 20, .minAverageRate = 1024, .rateWindow = 1500ms},
       HttpResult::TimedOut,
       "slower than 1024 bytes/s on average over the last 1.5 s"},
      // 4 KiB/s for a 4 KiB file: a second, well above 1 KiB/s.
      {"slow is not a failure",
       emu::ServerFault::Slow,
       {.maxBytes = 1 << 20, .minAverageRate = 1024, .rateWindow = 500ms},
       HttpResult::Ok,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto server = Serve(c.fault);
    CurlHttpClient http;
    const auto start = Clock::now();
    const HttpOutcome outcome =
        http.Download(server->url() + "db/small.txt", target_, c.limits, {});
    const auto took = Clock::now() - start;
    EXPECT_EQ(outcome.result, c.result) << outcome.detail;
    EXPECT_NE(outcome.detail.find(c.said), std::string::npos) << outcome.detail;
    if (c.result == HttpResult::Ok) {
      EXPECT_EQ(ReadFile(target_), std::string(4096, 's'));
    } else {
      EXPECT_LT(took, 4s);
      EXPECT_FALSE(fs::exists(target_));
      EXPECT_TRUE(fs::is_empty(target_.parent_path()));  // no part file either
    }
    fs::remove(target_);
  }
}

#ifndef _WIN32
// A self-signed certificate for 127.0.0.1, made for the test: the client trusts it through its
// CA option, so the TLS server below is as good as a real one to it.
struct TestCertificate {
  fs::path certificate;
  fs::path key;
};

bool WritePem(const fs::path& path, const std::function<int(FILE*)>& write) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "w"), &std::fclose);
  return file && write(file.get()) == 1;
}

TestCertificate MakeTestCertificate(const fs::path& folder) {
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
  std::unique_ptr<X509, void (*)(X509*)> cert(X509_new(), &X509_free);
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_set_pubkey(cert.get(), key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                   std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert.get(), key.get(), EVP_sha256());
  TestCertificate made{folder / "cert.pem", folder / "key.pem"};
  EXPECT_TRUE(WritePem(made.certificate, [&](FILE* f) { return PEM_write_X509(f, cert.get()); }));
  EXPECT_TRUE(WritePem(made.key, [&](FILE* f) {
    return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  }));
  return made;
}

// Asked over https, the client never goes on over plain http, where anyone on the path could
// hand it a file; https to https is followed.
TEST_F(CurlHttpClientTest, FromHttpsARedirectMayOnlyLeadToHttps) {
  const auto plain = Serve(emu::ServerFault::None);
  const TestCertificate made = MakeTestCertificate(dir_.path());
  httplib::SSLServer secure(made.certificate.c_str(), made.key.c_str());
  ASSERT_TRUE(secure.is_valid());
  const std::string plainUrl = plain->url() + "db/small.txt";
  secure.Get("/to-http", [&](const httplib::Request&, httplib::Response& response) {
    response.set_redirect(plainUrl, 302);
  });
  secure.Get("/to-https", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/file", 302);
  });
  secure.Get("/file", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("over https", "text/plain");
  });
  const int port = secure.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { secure.listen_after_bind(); });
  const std::string base = "https://127.0.0.1:" + std::to_string(port);

  CurlHttpClient http(CurlOptions{.caFile = made.certificate.string()});
  const TransferLimits limits{.maxBytes = 1 << 20, .deadline = 10s};
  const HttpOutcome refused = http.Download(base + "/to-http", target_, limits, {});
  EXPECT_EQ(refused.result, HttpResult::BadUrl) << refused.detail;
  EXPECT_FALSE(fs::exists(target_));
  EXPECT_TRUE(plain->RequestedPaths().empty());

  const HttpOutcome followed = http.Download(base + "/to-https", target_, limits, {});
  EXPECT_EQ(followed.result, HttpResult::Ok) << followed.detail;
  EXPECT_EQ(ReadFile(target_), "over https");

  // Asked over plain http, the redirect may still lead to plain http.
  fs::remove(target_);
  const HttpOutcome plainFetch = http.Download(plainUrl, target_, limits, {});
  EXPECT_EQ(plainFetch.result, HttpResult::Ok) << plainFetch.detail;

  secure.stop();
  serving.join();
}
#endif

}  // namespace
}  // namespace korvan
