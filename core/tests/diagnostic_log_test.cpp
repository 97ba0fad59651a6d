/*
 * Checks DiagnosticLog, which is built with an enabled flag and an optional console stream. Each
 * call takes a JSON value and a message. When enabled, it numbers records from 1 and writes them
 * to the console and to any panel sink. The panel copy carries the time, and the console copy
 * carries the source location only after setShowLocation(true). Members that hold secrets are
 * redacted wherever they sit in the value.
 */
#include "core/log/diagnostic_log.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sstream>

namespace velmora::core {
namespace {

namespace json = boost::json;

TEST(DiagnosticLog, ProductionBuildWritesNothing) {
  std::ostringstream console;
  DiagnosticLog log(false, &console);
  std::vector<std::string> panel;
  log.setShowLocation(true);
  log.setPanelSink([&](const std::string& record) { panel.push_back(record); });
  // Disabled, the log drops the call entirely even with a sink and location turned on, and
  // records() stays at zero.
  log(json::object{{"a", 1}}, "message");
  EXPECT_TRUE(console.str().empty());
  EXPECT_TRUE(panel.empty());
  EXPECT_EQ(log.records(), 0u);
}

TEST(DiagnosticLog, NumbersRecordsAndAddsLocationOnlyWhenAsked) {
  std::ostringstream console;
  DiagnosticLog log(true, &console);
  log(json::object{{"chat_id", 7}}, "first");
  // Format without location: "[Log ID: n] - ", newline, the message, newline, the value as compact
  // JSON, newline.
  EXPECT_EQ(console.str(), "[Log ID: 1] - \nfirst\n{\"chat_id\":7}\n");
  console.str("");
  log.setShowLocation(true);
  log(json::value(nullptr), "second");
  const auto text = console.str();
  EXPECT_EQ(
      text.rfind("[Log ID: 2] - " + std::string(16, ' ') + "=> velmora log: diagnostic_log_test.cpp Line: ",
                 0),
      0u)
      << text;
  EXPECT_NE(text.find(", Column: "), std::string::npos);
  EXPECT_NE(text.find("\nsecond\nnull\n"), std::string::npos);
}

TEST(DiagnosticLog, PanelGetsTheSameRecordWithTheTime) {
  // A null console is allowed, and the panel sink still receives the record.
  DiagnosticLog log(true, nullptr);
  std::vector<std::string> panel;
  log.setPanelSink([&](const std::string& record) { panel.push_back(record); });
  log(json::array{1, 2}, "listed");
  ASSERT_EQ(panel.size(), 1u);
  // "[Log ID: 1] HH:MM:SS: " then the message and the value as JSON.
  EXPECT_EQ(panel[0].rfind("[Log ID: 1] ", 0), 0u);
  // "[Log ID: 1] " is 12 characters, so the hours fill positions 12 and 13, a colon sits at 14,
  // the minutes fill 15 and 16, and a colon sits at 17.
  EXPECT_EQ(panel[0][14], ':');
  EXPECT_EQ(panel[0][17], ':');
  EXPECT_NE(panel[0].find("\nlisted\n[1,2]\n"), std::string::npos);
}

TEST(DiagnosticLog, RedactsSecretMembersAtAnyDepth) {
  std::ostringstream console;
  DiagnosticLog log(true, &console);
  const auto value = json::parse(R"({
    "access": "acc-SECRET", "refresh": "ref-SECRET", "enterprise_token": "ent-SECRET",
    "stored_account_access_token": "sat-SECRET", "nested": {"private_key": "pk-SECRET",
    "jwk": {"kty": "RSA", "n": "public-modulus", "d": "d-SECRET", "p": "p-SECRET"}},
    "list": [{"password": "pw-SECRET", "code": "123456-SECRET"}, {"Authorization": "Bearer x-SECRET"}],
    "plaintext": "pt-SECRET", "passphrase": "pp-SECRET", "encrypt_data": "ed-SECRET",
    "chat_id": 5, "username": "alice"})");
  log(value, "with secrets");
  const auto text = console.str();
  // Redaction covers nested objects, objects inside arrays, the capitalised "Authorization", and
  // the private JWK members "d" and "p".
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // Ordinary members are kept, including the public JWK modulus "n" next to redacted siblings.
  EXPECT_NE(text.find("public-modulus"), std::string::npos);
  EXPECT_NE(text.find("alice"), std::string::npos);
  EXPECT_NE(text.find("\"chat_id\":5"), std::string::npos);
}

}  // namespace
}  // namespace velmora::core
