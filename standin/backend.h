#pragma once

// The stand-in's shared state and the account rules every route file uses: users, sessions, tokens, one-time
// codes, counters, notifications and push. Runs on the server's one thread.

#include <atomic>
#include <boost/json.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "standin/store.h"

namespace velmora::standin {

class ChannelHub;

struct Config {
  std::int64_t access_lifetime_s = 3600;
  std::int64_t refresh_lifetime_s = 30 * 24 * 3600;
  std::int64_t code_lifetime_s = 600;
  std::string server_version = "2.10.14";
};

struct AuthUser {
  std::int64_t id = 0;
  std::string username;
  std::int64_t session_id = 0;
};

struct TokenTriple {
  std::string access;
  std::string refresh;
  std::string enterprise_token;
  std::int64_t session_id = 0;
  boost::json::object toJson() const;
};

struct MailboxEntry {
  std::string to;
  std::string code;
  std::string purpose;
  std::int64_t sent_at = 0;
};

// A one-time code that was confirmed: what it was for and what it carried.
struct Verified {
  std::string purpose;
  std::optional<std::int64_t> user_id;
  std::string target;
  boost::json::object payload;
};

// Random texts from OpenSSL's generator.
std::string randomToken();  // 256 bits, base64url
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view text);
// Constant-time comparison for secrets.
bool sameSecret(std::string_view a, std::string_view b);

class Backend {
 public:
  Backend(Database& db, ChannelHub& hub);

  Database& db() { return db_; }
  ChannelHub& hub() { return hub_; }
  Config& config() { return config_; }

  // Server time in seconds since 1970; tests move it forward.
  std::int64_t now() const;
  void advanceClock(std::int64_t seconds) { clock_offset_s_ += seconds; }

  // Sessions and tokens.
  TokenTriple openSession(std::int64_t user_id, const std::string& name, const std::string& device_id,
                          const std::string& ip, bool is_safe_login);
  // An access (or enterprise) token that is known, unexpired and belongs to an active user. A stand-in that
  // serves as an enterprise back end also takes the tokens its main back end vouches for.
  std::optional<AuthUser> authenticate(std::string_view token);
  // Who a token unknown here belongs to, asked of the main back end (nothing when it does not vouch for it).
  using TokenAuthority = std::function<std::optional<boost::json::object>(std::string_view token)>;
  void setTokenAuthority(TokenAuthority authority) { token_authority_ = std::move(authority); }
  // Keeps a token the main back end vouched for as an enterprise token of the local user of that account
  // (made from the account record when it is new) for `lifetime_s`.
  std::optional<AuthUser> trustToken(std::string_view token, const boost::json::object& account,
                                     std::int64_t lifetime_s);
  // Exchanges a refresh token for a new pair; the presented refresh token stops working at once.
  std::optional<TokenTriple> rotateRefreshToken(std::string_view refresh_token);
  void closeSession(std::int64_t session_id);
  void touchSession(std::int64_t session_id, const std::string& ip);

  // One-time codes. The code goes to the mailbox; the answer names it by `verify_id`.
  std::string startVerification(const std::string& purpose, std::optional<std::int64_t> user_id,
                                const std::string& target, const boost::json::object& payload = {});
  // Checks and consumes a code. Wrong, expired or unknown codes raise a 400 answer with `non_field_errors`
  // and `ERR_CODE` "BODY_NOT_VALID".
  Verified consumeVerification(std::string_view verify_id, std::string_view code,
                               std::initializer_list<std::string_view> purposes);
  // Issues a new code for a pending verification and retires the old `verify_id`.
  std::string resendVerification(std::string_view verify_id,
                                 std::initializer_list<std::string_view> purposes);
  const std::deque<MailboxEntry>& mailbox() const { return mailbox_; }

  // Users.
  std::optional<std::int64_t> userByUsername(std::string_view username);
  // Also true for deactivated accounts: a username is never handed out twice.
  bool usernameTaken(std::string_view username);
  std::optional<std::int64_t> userByEmail(std::string_view email);
  std::optional<std::int64_t> userByPhone(std::string_view phone);
  std::int64_t createUser(const std::string& username, const std::string& email, const std::string& phone,
                          const boost::json::object& profile = {});
  std::string usernameOf(std::int64_t user_id);
  // The account record of "/account/v1/info/".
  boost::json::object accountRecord(std::int64_t user_id);
  // What other users may see.
  boost::json::object publicProfile(std::int64_t user_id);
  void updateProfile(std::int64_t user_id, const boost::json::object& changes);

  // Counters and notifications; changes are announced on the user's "counters" channel.
  boost::json::object counters(std::int64_t user_id);
  void changeCounters(std::int64_t user_id, const boost::json::object& changes);
  std::int64_t addNotification(std::int64_t user_id, boost::json::object record);
  void notificationsChanged(std::int64_t user_id);
  // Counters that follow from a user's notifications (the events ones); recomputed with `notifications`.
  void addNotificationCounters(std::function<boost::json::object(std::int64_t user_id)> counters) {
    notification_counters_.push_back(std::move(counters));
  }

  // Work that follows the clock (reminders before an event starts): run before a request is answered, at
  // most once per second of server time.
  void addHousekeeping(std::function<void()> job) { housekeeping_.push_back(std::move(job)); }
  void housekeeping();

  // Push stand-in: delivers a notification (title, body, `additionalData`, and `buttons` [{id, text}] when
  // there are any) to the user's push listeners.
  void push(const std::string& username, const std::string& title, const std::string& body,
            boost::json::object additional_data, boost::json::array buttons = {});

 private:
  std::string issueToken(const std::string& kind, std::int64_t user_id, std::int64_t session_id,
                         std::int64_t lifetime_s);

  Database& db_;
  ChannelHub& hub_;
  Config config_;
  std::atomic<std::int64_t> clock_offset_s_{0};
  std::deque<MailboxEntry> mailbox_;
  TokenAuthority token_authority_;
  std::vector<std::function<boost::json::object(std::int64_t)>> notification_counters_;
  std::vector<std::function<void()>> housekeeping_;
  std::int64_t housekeeping_at_ = 0;
};

bool looksLikeEmail(std::string_view text);
bool looksLikePhone(std::string_view text);
std::string isoTime(std::int64_t seconds);

}  // namespace velmora::standin
