/*
 * Implements Backend, the store behind sessions, tokens, one-time codes, users, profiles, counters
 * and notifications, built on a Database and a ChannelHub, together with random, hashing and
 * format helpers. Tokens and codes are random strings of which only SHA-256 digests are stored, so
 * every lookup hashes the presented value first. A session row owns its tokens: openSession issues
 * three, rotateRefreshToken trades a refresh token for a new access and refresh pair, and
 * closeSession deletes them all. Verifications begin with startVerification and end in
 * consumeVerification or resendVerification, each of which deletes the row it settles. Counter
 * changes are merged into a JSON record, saved, and published on the user's channel.
 */
#include "standin/backend.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <iostream>
#include <regex>
#include <stdexcept>

#include "standin/channels.h"
#include "standin/http.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// RAND_bytes reports failure with any value other than 1. Throwing stops callers from using a
// buffer that was never filled.
void randomBytes(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("random generator failed");
}

constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";  // 32 letters: no modulo bias

// Six random bytes become six characters by remainder over the 32-letter alphabet. Because 256 is
// a multiple of 32, every letter is equally likely. Byte 200 gives 200 % 32 = 8, which is J.
std::string randomCode() {
  unsigned char bytes[6];
  randomBytes(bytes, sizeof bytes);
  std::string code;
  for (unsigned char b : bytes) code.push_back(kCodeAlphabet[b % kCodeAlphabet.size()]);
  return code;
}

// Every refusal in consume and resend uses this one error, so a caller cannot tell an unknown id
// from an expired, over-tried or wrong code.
ApiError invalidCode() {
  return ApiError(400, json::object{{"non_field_errors", json::array{"Incorrect validation code."}},
                                    {"ERR_CODE", "BODY_NOT_VALID"}});
}

// Text that does not parse, or parses to a value that is not an object, gives an empty object
// instead of throwing. Stored records are therefore read back tolerantly.
json::object parseObject(const std::string& text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  if (ec || !value.is_object()) return {};
  return std::move(value.as_object());
}

// Holds every counter key at zero and an empty each_chat map. counters() lays the stored values
// over this, so a key missing from a stored record still reads as zero.
json::object defaultCounters() {
  json::object record;
  for (const char* name : {"notifications", "timeline", "chats", "chats_personal", "chats_public",
                           "chats_events", "chats_favorite", "events", "events_personal", "events_public",
                           "blogs", "blogs_feed", "blogs_moments", "calls"}) {
    record[name] = 0;
  }
  record["each_chat"] = json::object{};
  return record;
}

}  // namespace

// Writes two hex digits per byte, high nibble first. randomHex(16) gives 32 characters, which is
// the size of a verify_id.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> buffer(bytes);
  randomBytes(buffer.data(), bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : buffer) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

// Encodes 32 random bytes in the URL-safe base64 alphabet without padding. The 256 bits make 42
// full six-bit characters with 4 bits left over. The final step pads those 4 bits with two zero
// bits to make a 43rd character.
std::string randomToken() {
  unsigned char bytes[32];
  randomBytes(bytes, sizeof bytes);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  unsigned int acc = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    // acc keeps growing and unsigned wrap-around drops its high bits. That does no harm, because
    // bits never exceeds 13 after this step and only those low 13 bits are ever read.
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kAlphabet[(acc >> bits) & 63]);
    }
  }
  if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 63]);
  return out;
}

// The lengths are compared first because CRYPTO_memcmp reads the same count from both buffers. The
// contents are then compared in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// SHA-256 gives a 32-byte digest, so the result is 64 lower-case hex characters. Tokens and codes
// are stored and looked up only by this form.
std::string sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("sha256 failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

bool looksLikeEmail(std::string_view text) {
  // A loose shape test: one @, no whitespace, and a dot somewhere after the @, in at most 254
  // characters.
  static const std::regex kEmail(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)");
  return text.size() <= 254 && std::regex_match(text.begin(), text.end(), kEmail);
}

bool looksLikePhone(std::string_view text) {
  // Only a plus sign followed by 10 to 15 digits passes. Spaces, dashes and brackets cause a
  // rejection; they are not stripped.
  static const std::regex kPhone(R"(^\+[0-9]{10,15}$)");
  return std::regex_match(text.begin(), text.end(), kPhone);
}

// Formats seconds since the epoch as UTC in ISO 8601 with a Z suffix. The 32-byte buffer holds the
// 20 characters this format gives for a four-digit year.
std::string isoTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

json::object TokenTriple::toJson() const {
  return {{"access", access}, {"refresh", refresh}, {"enterprise_token", enterprise_token}};
}

Backend::Backend(Database& db, ChannelHub& hub) : db_(db), hub_(hub) {}

std::int64_t Backend::now() const {
  using namespace std::chrono;
  // Returns wall-clock seconds shifted by clock_offset_s_. Every expiry written and compared in
  // this file uses this value, so changing the offset ages tokens and codes together.
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count() + clock_offset_s_.load();
}

// Each call stores a new row with its own kind and expiry. The plain token is returned this once
// and cannot be rebuilt from the database later.
std::string Backend::issueToken(const std::string& kind, std::int64_t user_id, std::int64_t session_id,
                                std::int64_t lifetime_s) {
  std::string token = randomToken();
  // Only the digest is kept: a copied database file hands out no working token.
  db_.exec("INSERT INTO tokens(digest, kind, user_id, session_id, expires_at) VALUES (?, ?, ?, ?, ?)",
           {sha256Hex(token), kind, user_id, session_id, now() + lifetime_s});
  return token;
}

TokenTriple Backend::openSession(std::int64_t user_id, const std::string& name, const std::string& device_id,
                                 const std::string& ip, bool is_safe_login) {
  // The session row and its three tokens are written in one transaction. lastInsertId is read
  // right after the session insert, before issueToken adds token rows that would change it.
  Database::Transaction tx(db_);
  db_.exec(
      "INSERT INTO sessions(user_id, name, device_id, ip, is_safe_login, created_at, last_online) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {user_id, name, device_id, ip, is_safe_login, now(), now()});
  TokenTriple triple;
  triple.session_id = db_.lastInsertId();
  triple.access = issueToken("access", user_id, triple.session_id, config_.access_lifetime_s);
  triple.refresh = issueToken("refresh", user_id, triple.session_id, config_.refresh_lifetime_s);
  // The enterprise token lives as long as the refresh token and, like the access token, is
  // accepted by authenticate.
  triple.enterprise_token = issueToken("enterprise", user_id, triple.session_id, config_.refresh_lifetime_s);
  tx.commit();
  return triple;
}

std::optional<AuthUser> Backend::authenticate(std::string_view token) {
  // Empty tokens and tokens over 512 characters are refused before any hashing or query.
  if (token.empty() || token.size() > 512) return std::nullopt;
  auto row = db_.queryOne(
      "SELECT t.user_id, u.username, t.session_id FROM tokens t JOIN users u ON u.id = t.user_id "
      "WHERE t.digest = ? AND t.kind IN ('access', 'enterprise') AND t.expires_at > ? AND u.is_active = 1",
      {sha256Hex(token), now()});
  if (row) return AuthUser{row->integer(0), row->text(1), row->integer(2)};
  // A token not found here goes to token_authority_, when one is set. It returns the account JSON
  // it vouches for, or nothing.
  if (!token_authority_) return std::nullopt;
  const auto account = token_authority_(token);
  if (!account) return std::nullopt;
  // Vouched tokens are asked about again after a few minutes, so a session ended there ends here too.
  return trustToken(token, *account, 300);
}

std::optional<AuthUser> Backend::trustToken(std::string_view token, const json::object& account,
                                            std::int64_t lifetime_s) {
  // The username must be a non-empty string of at most 150 characters. Anything else refuses the
  // token.
  const auto* name = account.if_contains("username");
  if (name == nullptr || !name->is_string() || name->as_string().empty() || name->as_string().size() > 150) {
    return std::nullopt;
  }
  const std::string username(name->as_string());
  json::object profile;
  for (const char* member : {"first_name", "last_name", "third_name", "avatar", "timezone", "week_start",
                             "is_public_account", "showed_onboarding"}) {
    // Only these profile members are copied, and only when present and not null. On update, a
    // member the account leaves out keeps its stored value.
    if (const auto* v = account.if_contains(member); v && !v->is_null()) profile[member] = *v;
  }
  Database::Transaction tx(db_);
  auto user = userByUsername(username);
  // userByUsername sees only active users while usernameTaken sees all of them, so this branch is
  // a deactivated account, which stays refused.
  if (!user && usernameTaken(username)) return std::nullopt;  // deactivated here
  if (!user) {
    user = createUser(username, "", "", profile);
  } else {
    updateProfile(*user, profile);
  }
  // Vouched tokens of one user share a single session whose device_id is enterprise. It is created
  // on first use and found again afterwards.
  auto session = db_.queryOne("SELECT id FROM sessions WHERE user_id = ? AND device_id = 'enterprise'", {*user});
  std::int64_t session_id = 0;
  if (session) {
    session_id = session->integer(0);
  } else {
    db_.exec("INSERT INTO sessions(user_id, name, device_id, ip, created_at, last_online) VALUES (?, ?, ?, '', ?, ?)",
             {*user, std::string("enterprise"), std::string("enterprise"), now(), now()});
    session_id = db_.lastInsertId();
  }
  // OR REPLACE lets a token that is vouched for again have its row replaced with a new expiry,
  // instead of failing on a conflict.
  db_.exec("INSERT OR REPLACE INTO tokens(digest, kind, user_id, session_id, expires_at) VALUES (?, 'enterprise', ?, ?, ?)",
           {sha256Hex(token), *user, session_id, now() + lifetime_s});
  tx.commit();
  return AuthUser{*user, username, session_id};
}

// The refresh token must be unexpired, of kind refresh, and owned by an active user. Its row is
// deleted in the same transaction that issues the new pair, so each refresh token can be traded
// only once.
std::optional<TokenTriple> Backend::rotateRefreshToken(std::string_view refresh_token) {
  if (refresh_token.empty() || refresh_token.size() > 512) return std::nullopt;
  Database::Transaction tx(db_);
  const std::string digest = sha256Hex(refresh_token);
  auto row = db_.queryOne(
      "SELECT t.user_id, t.session_id FROM tokens t JOIN users u ON u.id = t.user_id "
      "WHERE t.digest = ? AND t.kind = 'refresh' AND t.expires_at > ? AND u.is_active = 1",
      {digest, now()});
  if (!row) return std::nullopt;
  const auto user_id = row->integer(0);
  const auto session_id = row->integer(1);
  db_.exec("DELETE FROM tokens WHERE digest = ?", {digest});
  TokenTriple triple;
  triple.session_id = session_id;
  triple.access = issueToken("access", user_id, session_id, config_.access_lifetime_s);
  // No enterprise token is issued here. The triple's enterprise_token stays empty, and the
  // session's existing tokens are left in place.
  triple.refresh = issueToken("refresh", user_id, session_id, config_.refresh_lifetime_s);
  tx.commit();
  return triple;
}

// The tokens are deleted first and then the session, in one transaction, so no token outlives its
// session row.
void Backend::closeSession(std::int64_t session_id) {
  Database::Transaction tx(db_);
  db_.exec("DELETE FROM tokens WHERE session_id = ?", {session_id});
  db_.exec("DELETE FROM sessions WHERE id = ?", {session_id});
  tx.commit();
}

// Worked case for the WHERE clause: with last_online at 1000 and an unchanged IP, a call at 1020
// writes nothing (1000 is not below 990), while a call at 1031 writes (1000 is below 1001).
void Backend::touchSession(std::int64_t session_id, const std::string& ip) {
  // Written at most every half minute per session: a write on every request would dominate the cost of reads.
  db_.exec("UPDATE sessions SET last_online = ?, ip = ? WHERE id = ? AND (last_online < ? OR ip != ?)",
           {now(), ip, session_id, now() - 30, ip});
}

std::string Backend::startVerification(const std::string& purpose, std::optional<std::int64_t> user_id,
                                       const std::string& target, const json::object& payload) {
  // The stored digest is of "<verify_id>:<code>", salted by the id, so equal codes under different
  // ids store different digests.
  const std::string verify_id = randomHex(16);
  const std::string code = randomCode();
  db_.exec(
      "INSERT INTO verifications(verify_id, purpose, user_id, target, payload, code_digest, expires_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?)",
      {verify_id, purpose, user_id ? DbArg(*user_id) : DbArg(nullptr), target, json::serialize(payload),
       sha256Hex(verify_id + ":" + code), now() + config_.code_lifetime_s});
  // The mailbox is how a person (or a test) receives the code on this machine: the one place a code is
  // printed.
  mailbox_.push_back(MailboxEntry{target, code, purpose, now()});
  // The mailbox keeps the 500 newest entries and drops the oldest first.
  if (mailbox_.size() > 500) mailbox_.pop_front();
  std::cout << "velmora-standin mailbox: code " << code << " for " << target << " (" << purpose << ")"
            << std::endl;
  return verify_id;
}

Verified Backend::consumeVerification(std::string_view verify_id, std::string_view code,
                                      std::initializer_list<std::string_view> purposes) {
  auto row = db_.queryOne(
      "SELECT purpose, user_id, target, payload, code_digest, expires_at, attempts FROM verifications "
      "WHERE verify_id = ?",
      {verify_id});
  if (!row) throw invalidCode();
  const std::string purpose = row->text(0);
  if (std::find(purposes.begin(), purposes.end(), purpose) == purposes.end()) throw invalidCode();
  // Column 5 is the expiry and column 6 the count of failed attempts. An expired row, or one that
  // has already failed 5 times, is deleted on this call and refused, whatever code is given.
  if (row->integer(5) <= now() || row->integer(6) >= 5) {
    db_.exec("DELETE FROM verifications WHERE verify_id = ?", {verify_id});
    throw invalidCode();
  }
  // Spaces are removed and letters upper-cased before hashing, so "ab3 k7m" is checked as
  // "AB3K7M".
  std::string normalised(code);
  std::erase_if(normalised, [](char c) { return c == ' '; });
  std::transform(normalised.begin(), normalised.end(), normalised.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (!sameSecret(sha256Hex(std::string(verify_id) + ":" + normalised), row->text(4))) {
    // A wrong code only raises attempts. After the fifth wrong try, the next call deletes the row.
    db_.exec("UPDATE verifications SET attempts = attempts + 1 WHERE verify_id = ?", {verify_id});
    throw invalidCode();
  }
  // Success deletes the row, so each code works once.
  db_.exec("DELETE FROM verifications WHERE verify_id = ?", {verify_id});
  Verified verified;
  verified.purpose = purpose;
  if (!row->isNull(1)) verified.user_id = row->integer(1);
  verified.target = row->text(2);
  verified.payload = parseObject(row->text(3));
  return verified;
}

// Replaces a verification with a new verify_id and code for the same purpose, user, target and
// payload. Attempts and expiry start over, and the purpose must be one of those given.
std::string Backend::resendVerification(std::string_view verify_id,
                                        std::initializer_list<std::string_view> purposes) {
  auto row = db_.queryOne("SELECT purpose, user_id, target, payload FROM verifications WHERE verify_id = ?",
                          {verify_id});
  if (!row || std::find(purposes.begin(), purposes.end(), row->text(0)) == purposes.end())
    throw invalidCode();
  db_.exec("DELETE FROM verifications WHERE verify_id = ?", {verify_id});
  std::optional<std::int64_t> user_id;
  if (!row->isNull(1)) user_id = row->integer(1);
  return startVerification(row->text(0), user_id, row->text(2), parseObject(row->text(3)));
}

// This lookup and the e-mail and phone lookups below see active users only. usernameTaken also
// counts deactivated ones.
std::optional<std::int64_t> Backend::userByUsername(std::string_view username) {
  auto row = db_.queryOne("SELECT id FROM users WHERE username = ? AND is_active = 1", {username});
  return row ? std::optional(row->integer(0)) : std::nullopt;
}

bool Backend::usernameTaken(std::string_view username) {
  return db_.queryOne("SELECT 1 FROM users WHERE username = ?", {username}).has_value();
}

// An empty address returns nothing without a query. Addresses are compared in lower case, the form
// createUser stores.
std::optional<std::int64_t> Backend::userByEmail(std::string_view email) {
  if (email.empty()) return std::nullopt;
  auto row = db_.queryOne("SELECT id FROM users WHERE main_email = ? AND is_active = 1", {toLower(email)});
  return row ? std::optional(row->integer(0)) : std::nullopt;
}

std::optional<std::int64_t> Backend::userByPhone(std::string_view phone) {
  if (phone.empty()) return std::nullopt;
  auto row = db_.queryOne("SELECT id FROM users WHERE main_phone = ? AND is_active = 1", {phone});
  return row ? std::optional(row->integer(0)) : std::nullopt;
}

// Starts from a full default profile and writes the given members over it, so values passed in
// beat the defaults. A zeroed counters row is created alongside the user.
std::int64_t Backend::createUser(const std::string& username, const std::string& email,
                                 const std::string& phone, const json::object& profile) {
  json::object record{{"first_name", ""},
                      {"last_name", ""},
                      {"third_name", ""},
                      {"avatar", nullptr},
                      {"timezone", "UTC +00:00"},
                      {"week_start", 1},
                      {"is_public_account", false},
                      {"is_allowed_direct_chats", false},
                      {"showed_onboarding", false},
                      {"presubscribe_shown", false},
                      {"type", "user"},
                      {"custom_status", nullptr}};
  for (const auto& [key, value] : profile) record[key] = value;
  db_.exec("INSERT INTO users(username, main_email, main_phone, profile, date_joined) VALUES (?, ?, ?, ?, ?)",
           {username, toLower(email), phone, json::serialize(record), now()});
  const auto id = db_.lastInsertId();
  db_.exec("INSERT INTO counters(user_id, record) VALUES (?, ?)", {id, json::serialize(defaultCounters())});
  return id;
}

std::string Backend::usernameOf(std::int64_t user_id) {
  auto row = db_.queryOne("SELECT username FROM users WHERE id = ?", {user_id});
  return row ? row->text(0) : std::string{};
}

// The stored profile JSON is the base, and the column values are written over it. A profile member
// sharing one of these names is therefore never returned.
json::object Backend::accountRecord(std::int64_t user_id) {
  auto row = db_.queryOne(
      "SELECT id, username, main_email, main_phone, profile, date_joined FROM users WHERE id = ?", {user_id});
  if (!row) throw notFound();
  json::object record = parseObject(row->text(4));
  record["id"] = row->integer(0);
  record["username"] = row->text(1);
  record["main_email"] = row->text(2);
  record["main_phone"] = row->text(3);
  record["date_joined"] = isoTime(row->integer(5));
  record["is_specialist"] =
      db_.queryOne("SELECT 1 FROM specialist_cards WHERE user_id = ?", {user_id}).has_value();
  return record;
}

json::object Backend::publicProfile(std::int64_t user_id) {
  const json::object account = accountRecord(user_id);
  // createUser always sets is_public_account, to false by default, so this read expects a boolean
  // there.
  const bool is_public = account.at("is_public_account").as_bool();
  json::object profile;
  for (const char* name : {"username", "first_name", "last_name", "third_name", "avatar", "is_public_account",
                           "is_specialist"}) {
    profile[name] = account.at(name);
  }
  // Contact points of a private account are not handed to strangers.
  profile["main_email"] = is_public ? account.at("main_email") : json::value("");
  profile["main_phone"] = is_public ? account.at("main_phone") : json::value("");
  auto did =
      db_.queryOne("SELECT record FROM digital_ids WHERE user_id = ? ORDER BY id DESC LIMIT 1", {user_id});
  const json::object did_record = did ? parseObject(did->text(0)) : json::object{};
  const auto* status = did_record.if_contains("status");
  // is_verified is true only when the newest digital_id record has an integer status of 1. No
  // record, or any other status, gives false.
  profile["is_verified"] = status != nullptr && status->is_int64() && status->as_int64() == 1;
  auto seen = db_.queryOne("SELECT MAX(last_online) FROM sessions WHERE user_id = ?", {user_id});
  // Takes the latest last_online across all of the user's sessions. With no sessions, MAX yields a
  // null value, which becomes JSON null.
  profile["last_online"] = seen && !seen->isNull(0) ? json::value(seen->integer(0)) : json::value(nullptr);
  return profile;
}

// Overwrites only the members named in changes and keeps the rest. Throws notFound when the user
// has no row.
void Backend::updateProfile(std::int64_t user_id, const json::object& changes) {
  auto row = db_.queryOne("SELECT profile FROM users WHERE id = ?", {user_id});
  if (!row) throw notFound();
  json::object record = parseObject(row->text(0));
  for (const auto& [key, value] : changes) record[key] = value;
  db_.exec("UPDATE users SET profile = ? WHERE id = ?", {json::serialize(record), user_id});
}

// A missing row, or missing keys, read as zero through defaultCounters. Stored values replace the
// defaults key by key.
json::object Backend::counters(std::int64_t user_id) {
  auto row = db_.queryOne("SELECT record FROM counters WHERE user_id = ?", {user_id});
  json::object record = defaultCounters();
  if (row) {
    for (const auto& [key, value] : parseObject(row->text(0))) record[key] = value;
  }
  return record;
}

void Backend::changeCounters(std::int64_t user_id, const json::object& changes) {
  json::object record = counters(user_id);
  for (const auto& [key, value] : changes) {
    // each_chat is merged per chat rather than replaced, so changing one chat's entry keeps the
    // others. Every other key is overwritten.
    if (key == "each_chat" && value.is_object()) {
      auto& each = record["each_chat"];
      if (!each.is_object()) each = json::object{};
      for (const auto& [chat, entry] : value.as_object()) each.as_object()[chat] = entry;
    } else {
      record[key] = value;
    }
  }
  // The upsert binds the serialized record twice: once for the insert and once for the update on
  // conflict.
  db_.exec(
      "INSERT INTO counters(user_id, record) VALUES (?, ?) ON CONFLICT(user_id) DO UPDATE SET record = ?",
      {user_id, json::serialize(record), json::serialize(record)});
  // Each change publishes the whole merged record, not only the keys that changed, on the user's
  // counters channel.
  hub_.publishToUser("counters", user_id, json::serialize(record));
}

std::int64_t Backend::addNotification(std::int64_t user_id, json::object record) {
  db_.exec("INSERT INTO notifications(user_id, record, created_at) VALUES (?, ?, ?)",
           {user_id, json::serialize(record), now()});
  const auto id = db_.lastInsertId();
  notificationsChanged(user_id);
  return id;
}

// Recounts the user's stored notifications and asks each function in notification_counters_ for
// further keys. A later function wins on a shared key, and everything goes out in one
// changeCounters call.
void Backend::notificationsChanged(std::int64_t user_id) {
  auto row = db_.queryOne("SELECT COUNT(*) FROM notifications WHERE user_id = ?", {user_id});
  json::object changes{{"notifications", row ? row->integer(0) : 0}};
  for (const auto& counters : notification_counters_) {
    for (const auto& [key, value] : counters(user_id)) changes[key] = value;
  }
  changeCounters(user_id, changes);
}

void Backend::housekeeping() {
  const auto at = now();
  // The registered jobs run at most once per distinct second of now(). Further calls within the
  // same second return at once.
  if (at == housekeeping_at_) return;
  housekeeping_at_ = at;
  for (const auto& job : housekeeping_) job();
}

void Backend::push(const std::string& username, const std::string& title, const std::string& body,
                   json::object additional_data, json::array buttons) {
  json::object notification{{"title", title}, {"body", body}, {"additionalData", std::move(additional_data)}};
  // An empty buttons array is left out of the notification entirely.
  if (!buttons.empty()) notification["buttons"] = std::move(buttons);
  json::object message{{"notification", std::move(notification)}};
  // The message is addressed by username, not user id, and is handed to the hub as serialized
  // JSON.
  hub_.pushTo(username, json::serialize(message));
}

}  // namespace velmora::standin
