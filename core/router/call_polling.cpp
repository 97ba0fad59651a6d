/*
 * Polls for incoming calls on a repeating timer tied to an AbortSignal. start creates the signal
 * and the timer; stop destroys the signal, which ends both the timer and any request in flight.
 * Each tick spawns pollOnce unless the previous one is still running, as tracked by polling_.
 * callScreenFor turns the answer into a call-screen path, which is pushed only while the path kept
 * by onPathChanged is not paused.
 */
#include "core/router/call_polling.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"

namespace velmora::core {

namespace json = boost::json;

namespace {

constexpr std::string_view kPausedPrefixes[] = {"/splash", "/login", "/register", "/onboarding", "/calls/call"};

const json::value* memberOf(const json::value& v, std::string_view name) {
  return v.is_object() ? v.as_object().if_contains(name) : nullptr;
}

}  // namespace

IncomingCallPoller::IncomingCallPoller(Context& ctx, std::function<void(const std::string&)> push)
    : ctx_(ctx), push_(std::move(push)) {}

IncomingCallPoller::~IncomingCallPoller() = default;

bool IncomingCallPoller::pausedOn(std::string_view path) {
  for (auto prefix : kPausedPrefixes) {
    // A prefix test, so the pushed call screen with its query still counts as paused.
    if (path.starts_with(prefix)) return true;
  }
  return false;
}

std::string IncomingCallPoller::callScreenFor(const json::value& answer, std::string_view own_username) {
  const json::value* list = memberOf(answer, "data");
  // The list may come wrapped in data or bare.
  if (!list) list = &answer;
  if (!list->is_array() || list->as_array().empty()) return {};
  const auto& call = list->as_array().front();
  const auto* participants = memberOf(call, "participants_users_data");
  const auto* room = memberOf(call, "call_record_name");
  if (!participants || !participants->is_array() || participants->as_array().empty() || !room ||
      !room->is_string())
    return {};
  const auto* caller = memberOf(participants->as_array().front(), "username");
  // Nothing opens when the first participant is the signed-in user. For example, caller ann and
  // room r1 give /calls/call?from=ann&crn=r1.
  if (!caller || !caller->is_string() || caller->as_string() == own_username) return {};
  return "/calls/call?from=" + std::string(caller->as_string()) + "&crn=" + std::string(room->as_string());
}

void IncomingCallPoller::start() {
  if (timer_) return;
  // A flag left set by an earlier run must not block the new timer's ticks.
  polling_ = false;
  timer_ = std::make_unique<AbortSignal>();
  const AbortSignal& signal = *timer_;
  every(ctx_.executor, kIncomingCallPeriod, [this, &signal] {
    // A slow answer must not pile up requests behind it.
    if (polling_) return;
    polling_ = true;
    spawn(ctx_.executor, pollOnce(), signal, [this](std::exception_ptr error) {
      polling_ = false;
      if (!error) return;
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& e) {
        ctx_.log(json::object{{"error", e.what()}}, "incoming-call polling failed");
      }
    });
  }, signal);
}

void IncomingCallPoller::stop() { timer_.reset(); }

void IncomingCallPoller::onPathChanged(std::string_view path) {
  path_ = std::string(path);
  if (pausedOn(path)) {
    stop();
  } else {
    start();
  }
}

Task<void> IncomingCallPoller::pollOnce() {
  // Called while stopped, the request gets no signal and cannot be cancelled.
  const AbortSignal* signal = timer_.get();
  auto api = co_await generalAPI(ctx_, signal);
  if (!api) {
    polling_ = false;
    co_return;
  }
  auto answer = co_await api->get("/calls/v1/call-incomings/");
  auto own = co_await ctx_.store.read("stored_account_username");
  polling_ = false;
  // A null timer_ means stop ran while the request was in flight.
  if (!answer || !timer_) co_return;
  const std::string own_username = own.is_string() ? std::string(own.as_string()) : std::string();
  const auto screen = callScreenFor(answer->body, own_username);
  // The path may have changed to a paused one while the request ran.
  if (!screen.empty() && !pausedOn(path_)) push_(screen);
}

}  // namespace velmora::core
