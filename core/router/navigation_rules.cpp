#include "core/router/navigation_rules.h"

#include <boost/json.hpp>
#include <charconv>
#include <cstdint>
#include <vector>

#include "core/context.h"
#include "core/rest/api_client.h"
#include "core/store/secure_store.h"
#include "core/tokens/token_management.h"

namespace velmora::core {

namespace {

namespace json = boost::json;

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The `index`-th part of `text` split at `separator` (parts may be empty), or nothing.
std::optional<std::string_view> part(std::string_view text, char separator, size_t index) {
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    auto next = text.find(separator, start);
    if (next == std::string_view::npos) return std::nullopt;
    start = next + 1;
  }
  auto end = text.find(separator, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// The integer a part begins with: "12#345" gives 12, "12?x=1" gives 12, "abc" gives nothing.
std::optional<std::int64_t> leadingInteger(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || ptr == text->data()) return std::nullopt;
  return value;
}

void setTypeId(json::object& report, std::string_view full_path, size_t index) {
  if (auto id = leadingInteger(part(full_path, '/', index))) report["type_id"] = *id;
}

}  // namespace

SignInCheck signInCheck(const Route& route, const Location& location, bool has_access_token) {
  if (!route.requires_sign_in) return SignInCheck::kNone;
  if (has_access_token) return SignInCheck::kValidateToken;
  return location.path == kSignedOutPath ? SignInCheck::kNone : SignInCheck::kRedirectOut;
}

Task<SignInCheck> checkSignIn(SecureStore& store, const Route& route, const Location& location) {
  if (!route.requires_sign_in) co_return SignInCheck::kNone;
  auto token = co_await store.read("stored_account_access_token");
  co_return signInCheck(route, location, !token.is_null());
}

std::optional<std::string> lastUrlFor(const Location& location) {
  if (location.path == "/" || location.path == "/splash") return std::nullopt;
  return location.full();
}

Task<void> rememberLastUrl(SecureStore& store, const Location& location) {
  auto restore = co_await store.read("stored_settings_restoreApplicationState");
  if (!restore.is_bool()) co_return;  // never set: leave the remembered path alone
  if (!restore.get_bool()) {
    co_await store.erase("stored_account_session_last_url");
    co_return;
  }
  if (auto url = lastUrlFor(location)) {
    json::value value(*url);
    co_await store.write("stored_account_session_last_url", std::move(value));
  }
}

json::object activityReport(const Location& location) {
  const std::string full = location.full();
  json::object report;
  if (contains(full, "/chat/") && !contains(full, "/chat/create")) {
    // "/chats/chat/12#345": the chat id is the fourth part, the fragment is a message.
    report["type"] = "chat";
    setTypeId(report, full, 3);
  } else if (contains(full, "/blog/") && !contains(full, "/post/") && !contains(full, "/blog/create")) {
    report["type"] = "blog";
    setTypeId(report, full, 3);
  } else if (contains(full, "/post/") && !contains(full, "/post/create")) {
    // "/blogs/blog/7/post/9": the post id is the sixth part.
    report["type"] = "post";
    setTypeId(report, full, 5);
  } else if (contains(full, "/calls/call")) {
    // Room names are "call_<milliseconds>_<caller>_<random>": the third part is the caller's username.
    report["type"] = "call";
    if (auto crn = location.query.if_contains("crn"); crn && crn->is_string()) {
      if (auto user = part(crn->get_string(), '_', 2)) report["call_user"] = *user;
    }
  } else {
    report["type"] = "all";
  }
  return report;
}

Task<void> sendActivityReport(Context& ctx, const Location& location, const AbortSignal& signal) {
  auto api = co_await generalAPI(ctx, &signal);
  if (!api) co_return;
  json::value body = activityReport(location);
  co_await api->post("/account/v1/track/", std::move(body));
}

Task<void> afterNavigation(Context& ctx, const Route& route, const Location& location,
                           const AbortSignal& signal) {
  // Each step runs even when the one before failed; a failure only reaches the diagnostic log. A run that
  // ended meanwhile (the client restarting) takes the context and the signal with it: after every wait the
  // watch is asked, never the signal or the context.
  const auto watch = signal.watch();
  auto logged = [&ctx](std::string_view step) {
    try {
      throw;
    } catch (const std::exception& e) {
      json::value details = {{"step", step}, {"error", e.what()}};
      ctx.log(details, "after navigation");
    }
  };
  try {
    const auto check = co_await checkSignIn(ctx.store, route, location);
    if (watch.aborted()) co_return;
    switch (check) {
      case SignInCheck::kValidateToken:
        co_await validateAccessToken(ctx, signal);
        break;
      case SignInCheck::kRedirectOut:
        ctx.replaceRoute(std::string(kSignedOutPath));
        break;
      case SignInCheck::kNone:
        break;
    }
  } catch (const std::exception&) {
    if (watch.aborted() || detail::isCancellation(std::current_exception())) co_return;
    logged("sign-in check");
  }
  if (watch.aborted()) co_return;
  try {
    co_await rememberLastUrl(ctx.store, location);
  } catch (const std::exception&) {
    if (watch.aborted() || detail::isCancellation(std::current_exception())) co_return;
    logged("last screen");
  }
  if (watch.aborted()) co_return;
  try {
    co_await sendActivityReport(ctx, location, signal);
  } catch (const std::exception&) {
    if (watch.aborted() || detail::isCancellation(std::current_exception())) co_return;
    logged("activity report");
  }
}

}  // namespace velmora::core
