// Certificate checks of the HTTP and WebSocket clients against a stand-in serving HTTPS and WSS. Every
// certificate is made here, at run time, so nothing in the repository can expire: a test CA, a server
// certificate it issued for the host the client asks for, and three that must be refused — a self-signed one,
// an expired one and one issued for another host (the last two by the trusted CA, so that the date or the
// name is the only fault).

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/net/http_client.h"
#include "core/net/websocket_client.h"
#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::core {
namespace {

using standin::testing::StandinOptions;
using standin::testing::StandinProcess;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr const char* kHost = "test-api.localhost";
constexpr const char* kHealth = "/api-general/utils/v1/health-check/";

// ---- Certificates
// ------------------------------------------------------------------------------------------

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("making a test certificate failed: ") + what);
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "extension");
  X509_EXTENSION_free(ext);
}

struct CertSpec {
  std::string common_name;
  std::string alt_names;  // subjectAltName value, e.g. "DNS:test-api.localhost"; empty for a CA
  bool is_ca = false;
  std::chrono::seconds valid_from = -1h;  // relative to now
  std::chrono::seconds valid_until = 24h;
};

// Signed by `issuer` with `issuer_key`, or by its own key when there is no issuer.
Cert makeCert(const CertSpec& spec, long serial, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  Cert cert(X509_new());
  check(cert != nullptr, "certificate");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(spec.valid_from.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(spec.valid_until.count()));
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("velmora tests"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(spec.common_name.c_str()), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (spec.is_ca) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name, spec.alt_names);
  }
  check(X509_sign(cert.get(), issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signature");
  return cert;
}

template <class Write>
void writePem(const std::filesystem::path& path, Write write) {
  BIO* out = BIO_new_file(path.c_str(), "w");
  check(out != nullptr && write(out) == 1, "PEM file");
  BIO_free(out);
}

struct ServerFiles {
  std::filesystem::path cert;
  std::filesystem::path key;
};

// The test CA (its certificate in ca.pem, the client's CA file) and the server certificates it and others
// issued, each with its own key.
class TestPki {
 public:
  explicit TestPki(std::filesystem::path dir) : dir_(std::move(dir)) {
    ca_key_ = newKey();
    ca_ = makeCert({.common_name = "velmora test CA", .is_ca = true}, next_serial_++, ca_key_.get(), nullptr,
                   nullptr);
    writePem(caFile(), [&](BIO* out) { return PEM_write_bio_X509(out, ca_.get()); });
  }

  std::filesystem::path caFile() const { return dir_ / "ca.pem"; }

  // `self_signed`: signed by its own key instead of the CA's.
  ServerFiles server(const std::string& name, CertSpec spec, bool self_signed = false) {
    Key key = newKey();
    Cert cert = self_signed ? makeCert(spec, next_serial_++, key.get(), nullptr, nullptr)
                            : makeCert(spec, next_serial_++, key.get(), ca_.get(), ca_key_.get());
    ServerFiles files{dir_ / (name + ".crt"), dir_ / (name + ".key")};
    writePem(files.cert, [&](BIO* out) { return PEM_write_bio_X509(out, cert.get()); });
    writePem(files.key, [&](BIO* out) {
      return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
  }

 private:
  std::filesystem::path dir_;
  long next_serial_ = 1;
  Key ca_key_;
  Cert ca_;
};

CertSpec forHost(const std::string& host) { return {.common_name = host, .alt_names = "DNS:" + host}; }

// ---- Clients
// -----------------------------------------------------------------------------------------------

// Each exchange runs on the loop with a client of its own, made and ended there.
Task<unsigned> healthStatus(HttpClientOptions options, std::string url) {
  HttpClient client(co_await boost::asio::this_coro::executor, options);
  HttpRequest request;
  request.url = std::move(url);
  request.timeout = 30s;
  const HttpResponse response = co_await client.send(request);
  co_return response.status;
}

// Opens a channel, sends an authentication frame with a token the stand-in does not know and returns the
// answer: proof that frames travel both ways.
Task<std::string> channelAnswer(HttpClientOptions options, std::string url) {
  HttpClient http(co_await boost::asio::this_coro::executor, options);
  WebSocketClient channel(http);
  std::vector<HttpHeader> headers;  // named: see CONVENTIONS
  const std::optional<std::chrono::milliseconds> timeout = 30s;
  co_await channel.connect(url, headers, nullptr, timeout);
  co_await channel.write(R"({"token":"not-a-token"})");
  std::string answer = co_await channel.read();
  co_await channel.close();
  co_return answer;
}

class TlsAgainstStandin : public ::testing::Test {
 protected:
  TlsAgainstStandin() : pki_(dir_.path()) {}

  std::unique_ptr<StandinProcess> serve(const ServerFiles& files) {
    StandinOptions options;
    options.test_control = false;
    options.tls_cert = files.cert;
    options.tls_key = files.key;
    return std::make_unique<StandinProcess>(options);
  }
  HttpClientOptions trusting() const {
    return HttpClientOptions{.test_build = true, .ca_file = pki_.caFile().string()};
  }
  static std::string at(const StandinProcess& standin, const std::string& scheme, const char* path) {
    return scheme + "://" + kHost + ":" + std::to_string(standin.port()) + path;
  }
  template <typename T>
  T run(Task<T> task) {
    return testing::runOn(loop_, std::move(task));
  }

  // Both clients refuse the server: the TLS handshake fails on the certificate.
  void expectRefused(const StandinProcess& standin, const HttpClientOptions& options) {
    try {
      run(healthStatus(options, at(standin, "https", kHealth)));
      ADD_FAILURE() << "the HTTP client accepted the certificate";
    } catch (const std::system_error& e) {
      EXPECT_THAT(e.code().message(), HasSubstr("certificate verify failed"));
    }
    try {
      run(channelAnswer(options, at(standin, "wss", "/ws/counters/")));
      ADD_FAILURE() << "the WebSocket client accepted the certificate";
    } catch (const std::system_error& e) {
      EXPECT_THAT(e.code().message(), HasSubstr("certificate verify failed"));
    }
  }

  testing::TempDir dir_;
  TestPki pki_;
  CoreLoop loop_;
};

TEST_F(TlsAgainstStandin, AServerCertificateOfTheTrustedTestCaIsAccepted) {
  const auto standin = serve(pki_.server("trusted", forHost(kHost)));
  EXPECT_EQ(run(healthStatus(trusting(), at(*standin, "https", kHealth))), 200u);
  EXPECT_EQ(run(channelAnswer(trusting(), at(*standin, "wss", "/ws/counters/"))),
            "Token is invalid or expired.");
}

TEST_F(TlsAgainstStandin, SelfSignedExpiredAndWrongHostCertificatesAreRefused) {
  struct Case {
    const char* name;
    CertSpec spec;
    bool self_signed;
  };
  CertSpec expired = forHost(kHost);
  expired.valid_from = -48h;
  expired.valid_until = -24h;
  const Case cases[] = {
      {"self-signed", forHost(kHost), true},
      {"expired", expired, false},
      {"wrong-host", forHost("elsewhere.localhost"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto standin = serve(pki_.server(c.name, c.spec, c.self_signed));
    expectRefused(*standin, trusting());
  }
}

TEST_F(TlsAgainstStandin, OnlyTestBuildsTrustTheExtraCaFile) {
  const auto standin = serve(pki_.server("trusted", forHost(kHost)));
  auto production = trusting();
  production.test_build = false;
  expectRefused(*standin, production);
}

TEST_F(TlsAgainstStandin, TheHostNameIsCheckedForAddressesToo) {
  // The certificate names the host; asking for the same server by its address must not pass.
  const auto standin = serve(pki_.server("trusted", forHost(kHost)));
  try {
    run(healthStatus(trusting(), "https://127.0.0.1:" + std::to_string(standin->port()) + kHealth));
    ADD_FAILURE() << "the HTTP client accepted a certificate without the address";
  } catch (const std::system_error& e) {
    EXPECT_THAT(e.code().message(), HasSubstr("certificate verify failed"));
  }
}

}  // namespace
}  // namespace velmora::core
