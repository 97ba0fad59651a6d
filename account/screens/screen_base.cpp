/*
 * Implements the shared screen helpers: lenient readers that pull text, numbers and flags out of
 * JSON arguments or server records, builders for catalogue keys and sheet buttons, and the
 * ScreenBase methods that read the client's store, raise sheets, alerts and the share panel, and
 * log failures. Requests go through quietly, which sends server failures to logFailure and yields
 * nothing, so a screen keeps what it already shows. logFailure stays silent once the screen has
 * ended.
 */
#include "account/screens/screen_base.h"

#include <boost/json.hpp>

#include "core/rest/reachability.h"

namespace velmora::account {

namespace {

// Null when `v` is not an object or lacks the member; each reader below turns that into its empty
// result.
const json::value* memberOf(const json::value& v, std::string_view name) {
  return v.is_object() ? v.as_object().if_contains(name) : nullptr;
}

}  // namespace

// Numbers count as text, so {"id": 42} gives "42". Booleans, doubles, arrays, objects and null
// give an empty string.
std::string textArg(const json::value& args, std::string_view name) {
  const auto* v = memberOf(args, name);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// Doubles are truncated toward zero, so 3.9 gives 3. A string must be a whole number: "12" gives
// 12, while "12a" stops after two of its three characters and gives nullopt, as does any string
// stoll rejects.
std::optional<std::int64_t> intArg(const json::value& args, std::string_view name) {
  const auto* v = memberOf(args, name);
  if (v == nullptr) return std::nullopt;
  if (v->is_int64()) return v->as_int64();
  if (v->is_uint64()) return static_cast<std::int64_t>(v->as_uint64());
  if (v->is_double()) return static_cast<std::int64_t>(v->as_double());
  if (v->is_string()) {
    try {
      std::size_t used = 0;
      const auto number = std::stoll(std::string(v->as_string()), &used);
      if (used == v->as_string().size()) return number;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

// Only a real JSON true counts; the string "true" or the number 1 gives false.
bool boolArg(const json::value& args, std::string_view name) {
  const auto* v = memberOf(args, name);
  return v && v->is_bool() && v->as_bool();
}

std::string textIn(const json::value& record, std::string_view name) { return textArg(record, name); }

bool flagIn(const json::value& record, std::string_view name) { return boolArg(record, name); }

// The group is written twice: key("specialist", "card") gives "specialist.specialist.card".
json::string key(std::string_view group, std::string_view name) {
  std::string out(group);
  out += '.';
  out += group;
  out += '.';
  out += name;
  return json::string(out);
}

// An empty role adds no "role" member.
json::object button(json::string text, std::string action, std::string_view role) {
  json::object out{{"text", std::move(text)}, {"action", std::move(action)}};
  if (!role.empty()) out["role"] = role;
  return out;
}

ScreenBase::ScreenBase(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                       std::string name)
    : ViewModel(std::move(ex), publisher, std::move(name)), cc_(cc) {}

Task<json::value> ScreenBase::stored(std::string stored_key) {
  co_return co_await cc_.context.store.read(std::move(stored_key));
}

// Anything but a string, including a missing entry, reads as empty text.
Task<std::string> ScreenBase::storedText(std::string stored_key) {
  const auto value = co_await cc_.context.store.read(std::move(stored_key));
  co_return value.is_string() ? std::string(value.as_string()) : std::string();
}

// Only a stored boolean true gives true; a missing entry gives false.
Task<bool> ScreenBase::storedFlag(std::string stored_key) {
  const auto value = co_await cc_.context.store.read(std::move(stored_key));
  co_return value.is_bool() && value.as_bool();
}

void ScreenBase::sheet(json::string header, json::array buttons) {
  cc_.app.sheet(json::object{{"header", std::move(header)}, {"screen", name()}, {"buttons", std::move(buttons)}});
}

void ScreenBase::errorAlert(std::string message) {
  cc_.app.alert(json::object{{"header", "components.confirm-action.error"},
                             {"message", std::move(message)},
                             {"buttons", json::array{json::object{{"text", "components.confirm-action.ok"}}}}});
}

void ScreenBase::showShare(std::string url, std::string title_key, std::string text, bool text_is_key) {
  setState("share", json::object{{"url", std::move(url)},
                                 {"title", std::move(title_key)},
                                 {"text", std::move(text)},
                                 {"text_is_key", text_is_key},
                                 {"header", "components.share_data.share_it_with_your_friends"}});
}

// Both actions clear the "share" state, and "share_copied" also shows the copied-link toast.
bool ScreenBase::shareAction(std::string_view action) {
  if (action == "share_close") {
    setState("share", nullptr);
    return true;
  }
  if (action == "share_copied") {
    setState("share", nullptr);
    toast("components.toast-share.the_link_was_copied");
    return true;
  }
  return false;
}

// The exception is rethrown only to learn its type. An API error logs just its status, another
// standard exception its message, and anything else only the screen name.
void ScreenBase::logFailure(std::string_view what, std::exception_ptr error) {
  if (ended()) return;
  try {
    std::rethrow_exception(error);
  } catch (const core::ApiError& e) {
    cc_.context.log(json::object{{"status", e.status()}, {"screen", name()}}, what);
  } catch (const std::exception& e) {
    cc_.context.log(json::object{{"error", e.what()}, {"screen", name()}}, what);
  } catch (...) {
    cc_.context.log(json::object{{"screen", name()}}, what);
  }
}

Task<std::optional<json::value>> ScreenBase::quietly(std::string what, Api api, core::Method method,
                                                     std::string path, json::value body,
                                                     core::RequestOptions options) {
  try {
    co_return co_await request(cc_.context, signal(), api, method, std::move(path), std::move(body),
                               std::move(options));
  } catch (...) {
    // Failures that isServerFailure does not count as server failures propagate to the caller.
    // Server failures are logged and fall through to the empty result.
    if (!core::isServerFailure(std::current_exception())) throw;
    logFailure(what, std::current_exception());
  }
  co_return std::nullopt;
}

}  // namespace velmora::account
