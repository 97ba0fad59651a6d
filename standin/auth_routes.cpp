/*
 * Adds the HTTP routes for authentication to a Router: two-step sign-in by e-mail or phone,
 * two-step registration with resend, token validation, refresh, logout and QR-code sign-in. Each
 * handler reads its body through Fields and checks the values. It then hands the work to Backend,
 * which issues a verify_id and a code, consumes them later, and opens sessions that yield access,
 * refresh and enterprise tokens. The purpose string given to startVerification ties each code to
 * the confirm route that may consume it. Failures are thrown as field or non-field errors, not
 * returned.
 */
#include <regex>

#include "standin/channels.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// Usernames of fewer characters than this need an invitation code.
constexpr std::size_t kFreeUsernameLength = 4;

Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// Both sign-in and registration answer the first step with the verify_id alone. The code goes out
// through Backend's mailbox, and the client sends both back to the matching confirm route.
Response verifyAnswer(const std::string& verify_id) {
  return Response::json(json::object{{"verify_id", verify_id}});
}

// Accepts 1 to 30 characters taken from lower-case letters, digits and underscore. The minimum of
// 3 is tested separately in checkRegistration, so it gets its own message. The regex is built
// once, on the first call.
bool validUsername(const std::string& username) {
  static const std::regex kPattern("^[a-z0-9_]{1,30}$");
  return std::regex_match(username, kPattern);
}

// A code counts only while its row has uses_left above zero. A code with no row and a spent code
// both give false.
bool accessCodeValid(Backend& backend, const std::string& code) {
  auto row = backend.db().queryOne("SELECT uses_left FROM access_codes WHERE code = ?", {code});
  return row && row->integer(0) > 0;
}

// The checks of a registration, made when the code is requested and again when it is confirmed.
void checkRegistration(Backend& backend, const std::string& username, const std::string& email,
                       const std::string& phone, const std::string& access_code) {
  if (!validUsername(username)) {
    throw nonFieldError("Usernames may contain only lower-case letters, digits and \"_\" (at most 30).");
  }
  if (username.size() < 3) throw nonFieldError("Username must be at least 3 characters.");
  // With a minimum length of 3 and kFreeUsernameLength of 4, only three-character names reach this
  // test: "abc" needs a code, "abcd" does not.
  if (username.size() < kFreeUsernameLength && !accessCodeValid(backend, access_code)) {
    throw nonFieldError("Short usernames need a valid invitation code.");
  }
  // usernameTaken also counts deactivated users, while the e-mail and phone lookups below match
  // only active ones. A deactivated account therefore still holds its name but not its address.
  if (backend.usernameTaken(username)) throw nonFieldError("A user with that username already exists.");
  if (!email.empty() && backend.userByEmail(email))
    throw fieldError("email", "A user with that e-mail already exists.");
  if (!phone.empty() && backend.userByPhone(phone))
    throw nonFieldError("A user with that phone number already exists.");
}

// Adds the request and confirm routes for one contact kind under /auth/v1/login-<kind>/. The
// lambdas copy kind and email because the argument is a temporary string made in addAuthRoutes.
// backend is captured by reference and must outlive the router.
void addLogin(Router& router, Backend& backend, const std::string& kind) {
  const bool email = kind == "email";
  router.api("POST", "/auth/v1/login-" + kind + "/", Access::kPublic, [&backend, email](RouteContext& ctx) {
    Fields fields(ctx.body());
    std::string data = fields.requiredString("data");
    fields.check();
    if (email) {
      // createUser stores addresses in lower case, so the input is lowered before the format check
      // and the lookup.
      data = toLower(data);
      if (!looksLikeEmail(data)) throw fieldError("email", "Enter a valid email address.");
      if (!backend.userByEmail(data)) throw nonFieldError("There are no users with that e-mail address.");
      // The purpose login-email or login-phone is the only one the matching confirm route accepts,
      // so a code issued for registration or for the other kind is refused there.
      return verifyAnswer(backend.startVerification("login-email", backend.userByEmail(data), data));
    }
    if (!looksLikePhone(data)) throw fieldError("phone", "Enter a valid phone number.");
    if (!backend.userByPhone(data)) throw nonFieldError("There are no users with that phone number.");
    return verifyAnswer(backend.startVerification("login-phone", backend.userByPhone(data), data));
  });
  router.api("POST", "/auth/v1/login-" + kind + "/confirm/", Access::kPublic,
             [&backend, kind](RouteContext& ctx) {
               Fields fields(ctx.body());
               const std::string verify_id = fields.requiredString("verify_id");
               const std::string code = fields.requiredString("verify_token");
               const std::string session_name = fields.optionalString("session_name").value_or("");
               const std::string device_id = fields.optionalString("device_id").value_or("");
               const bool safe = fields.optionalBool("is_safe_login").value_or(false);
               fields.check();
               // consumeVerification throws on an unknown, expired, over-tried or wrong code, so a
               // returned value has passed. The user_id test rejects a verification that carried
               // no user.
               const Verified verified = backend.consumeVerification(verify_id, code, {"login-" + kind});
               if (!verified.user_id) throw nonFieldError("Incorrect validation code.");
               const auto triple =
                   backend.openSession(*verified.user_id, session_name.empty() ? "session" : session_name,
                                       device_id, ctx.request.remote_address, safe);
               return Response::json(triple.toJson());
             });
}

}  // namespace

void addAuthRoutes(Router& router, Backend& backend) {
  addLogin(router, backend, "email");
  addLogin(router, backend, "phone");

  router.api("POST", "/auth/v1/register/", Access::kPublic, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string username = fields.requiredString("username");
    const std::string access_code = fields.optionalString("access_code").value_or("");
    const std::string email = toLower(fields.optionalString("main_email").value_or(""));
    const std::string phone = fields.optionalString("main_phone").value_or("");
    fields.check();
    // Comparing the two emptinesses catches both bad cases: neither contact given, or both given.
    if (email.empty() == phone.empty())
      throw nonFieldError("Give either an e-mail address or a phone number.");
    if (!email.empty() && !looksLikeEmail(email)) throw fieldError("email", "Enter a valid email address.");
    if (!phone.empty() && !looksLikePhone(phone)) throw nonFieldError("Enter a valid phone number.");
    checkRegistration(backend, username, email, phone, access_code);
    // The payload keeps the request, so the confirm route can rebuild the account from the
    // verification row alone. The code goes to the e-mail address when one was given, otherwise to
    // the phone.
    const json::object payload{
        {"username", username}, {"main_email", email}, {"main_phone", phone}, {"access_code", access_code}};
    return verifyAnswer(
        backend.startVerification("register", std::nullopt, email.empty() ? phone : email, payload));
  });

  router.api("POST", "/auth/v1/register/resend/", Access::kPublic, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string verify_id = fields.requiredString("verify_id");
    fields.check();
    // The old verify_id is deleted and a new one, with a fresh code, is returned. From then on the
    // client must use the returned id.
    return verifyAnswer(backend.resendVerification(verify_id, {"register"}));
  });

  router.api("POST", "/auth/v1/register/confirm/", Access::kPublic, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string verify_id = fields.requiredString("verify_id");
    const std::string code = fields.requiredString("verify_token");
    const std::string session = fields.optionalString("session").value_or("");
    const std::string device_id = fields.optionalString("device_id").value_or("");
    fields.check();
    const Verified verified = backend.consumeVerification(verify_id, code, {"register"});
    // Reads a string member of the stored payload. A member that is absent or not a string gives
    // an empty string.
    auto text = [&](const char* name) {
      const auto* v = verified.payload.if_contains(name);
      return v && v->is_string() ? std::string(v->as_string()) : std::string{};
    };
    const std::string username = text("username");
    const std::string email = text("main_email");
    const std::string phone = text("main_phone");
    const std::string access_code = text("access_code");
    // Someone may have taken the name or address while the code was on its way.
    checkRegistration(backend, username, email, phone, access_code);
    // checkRegistration has just confirmed that this code has uses left. A use is spent only for
    // names shorter than kFreeUsernameLength, so a code sent along with a longer name is never
    // consumed.
    if (username.size() < kFreeUsernameLength) {
      backend.db().exec("UPDATE access_codes SET uses_left = uses_left - 1 WHERE code = ?", {access_code});
    }
    const auto user_id = backend.createUser(username, email, phone);
    // Registration always opens its session with is_safe_login false. Sign-in instead lets the
    // client ask for it.
    const auto triple = backend.openSession(user_id, session.empty() ? "session" : session, device_id,
                                            ctx.request.remote_address, false);
    return Response::json(triple.toJson());
  });

  // The route is private, so the router's token check is the whole test and the handler only
  // answers.
  router.api("GET", "/auth/v1/token/validate/", Access::kPrivate,
             [](RouteContext&) { return ok("Token is valid."); });

  // Public: the access token that comes with it has usually expired, which is why the client is refreshing.
  router.api("POST", "/auth/v1/token/refresh/", Access::kPublic, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string refresh = fields.requiredString("refresh");
    fields.check();
    // The refresh token presented is deleted when used, so each one works once. The reply carries
    // no enterprise token.
    const auto triple = backend.rotateRefreshToken(refresh);
    if (!triple) {
      // A bad or expired refresh token gets 401 with code token_not_valid, not the usual 400 field
      // error.
      throw ApiError(401,
                     json::object{{"detail", "Token is invalid or expired"}, {"code", "token_not_valid"}});
    }
    return Response::json(json::object{{"access", triple->access}, {"refresh", triple->refresh}});
  });

  router.api("DELETE", "/auth/v1/logout/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Closing the session removes all of its tokens, refresh and enterprise included, not only the
    // access token used for this call.
    backend.closeSession(ctx.user().session_id);
    return ok("Successfully logged out.");
  });

  // A signed-in device approves the sign-in of the device that shows the QR code: that device's "qr-login"
  // channel receives a fresh session of the approving user.
  router.api("POST", "/auth/v1/login-qr/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string client_id = fields.requiredString("client_id");
    const std::string session_name = fields.requiredString("session_name");
    const std::string device_id = fields.requiredString("device_id");
    fields.check();
    // client_id names the device that shows the QR code. An unknown or expired id yields no peer.
    auto peer = backend.hub().qrPeer(client_id);
    if (!peer) throw fieldError("client_id", "The QR code is not valid or has expired.");
    peer->qr_token.clear();
    // The new session belongs to the approving user, records an empty IP address and is never a
    // safe login.
    const auto triple = backend.openSession(ctx.user().id, session_name, device_id, "", false);
    // The token triple travels only over the peer's channel. The approving device gets back just
    // the detail message.
    peer->send(json::serialize(triple.toJson()));
    return ok("Login request was successful.");
  });
}

}  // namespace velmora::standin
