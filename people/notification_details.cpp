/*
 * Builds the More info dialog of a notification by fetching the info record of the chat, blog,
 * post, event or call it points to and turning chosen members into rows of a catalogue label and
 * display text. A missing answer ends the call with nullopt. Each kind adds its rows
 * unconditionally, even with empty values, so its labels always appear in the same order.
 */
#include "people/notification_details.h"

#include <boost/json.hpp>
#include <cmath>

#include "core/rest/percent_encode.h"
#include "i18n/dates.h"
#include "messaging/message_text.h"
#include "people/people_api.h"

namespace velmora::people {

namespace json = boost::json;

namespace {

// Labels are catalogue keys, not text: key("members") gives "notifications.notifications.members".
std::string key(std::string_view name) { return "notifications.notifications." + std::string(name); }

// Numbers become decimal text so counts show as written; doubles, bools, null and containers give
// an empty string.
std::string text(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return {};
  if (v->is_string()) return std::string(v->as_string());
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  return {};
}

// A time as the records carry it: Unix seconds (a number or its text) or an ISO 8601 text.
std::string timeText(const i18n::DateFormatter& dates, const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  if (v == nullptr) return {};
  try {
    // Integer seconds go straight to the formatter; a double such as 12.9 is floored to 12 first.
    if (v->is_int64()) return dates.formatPlainDateTime(v->as_int64());
    if (v->is_double())
      return dates.formatPlainDateTime(static_cast<std::int64_t>(std::floor(v->as_double())));
    if (v->is_string() && !v->as_string().empty()) {
      const std::string_view s = v->as_string();
      // Text made only of digits and dots is taken as seconds and passed as text; anything else,
      // such as an ISO 8601 string, is first converted by toUnixSeconds.
      if (s.find_first_not_of("0123456789.") == std::string_view::npos) return dates.formatPlainDateTime(s);
      return dates.formatPlainDateTime(dates.toUnixSeconds(s));
    }
  } catch (const std::invalid_argument&) {
    // An unreadable time is left out.
  }
  // Other types, empty text and values the formatter rejects with invalid_argument give an empty
  // value.
  return {};
}

// Takes plain names or objects with a username and joins them as "@a, @b"; entries yielding no
// name are skipped without leaving an empty slot.
std::string usernames(const json::value* list) {
  std::string out;
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& entry : list->as_array()) {
    std::string name;
    if (entry.is_string()) name = std::string(entry.as_string());
    if (entry.is_object()) name = text(entry.as_object(), "username");
    if (name.empty()) continue;
    if (!out.empty()) out += ", ";
    out += "@" + name;
  }
  return out;
}

// Keeps rows in the order added; dialog moves them into the returned object, so each Rows yields
// one dialog.
class Rows {
 public:
  void add(std::string_view label, std::string value) {
    rows_.push_back(json::object{{"label", key(label)}, {"value", std::move(value)}});
  }
  json::object dialog(std::string_view header) {
    return json::object{{"header", key(header)}, {"rows", std::move(rows_)}};
  }

 private:
  json::array rows_;
};

// Nullopt only when the call gave no answer; when dataOf yields something other than an object,
// the result is an empty object and every row then shows an empty value.
Task<std::optional<json::object>> fetched(core::Context& ctx, const core::AbortSignal& signal,
                                          std::string path) {
  auto answer = co_await call(ctx, core::ApiFamily::kGeneral, signal, core::Method::kGet, std::move(path));
  if (!answer) co_return std::nullopt;
  const auto& record = dataOf(*answer);
  json::object out;
  if (record.is_object()) out = record.as_object();
  co_return out;
}

}  // namespace

Task<std::optional<json::object>> notificationDetails(core::Context& ctx, const i18n::DateFormatter& dates,
                                                      Notification n, const core::AbortSignal& signal) {
  const auto& s = n.source();
  // Ids come from the notification's source object, percent-encoded; a missing id gives an empty
  // segment, as in "/chats/v1/chat//info/".
  const auto id = [&](std::string_view name) { return core::percentEncode(text(s, name)); };
  Rows rows;
  switch (n.kind) {
    case NotificationKind::kChatInvite:
    case NotificationKind::kChatMessage: {
      auto chat = co_await fetched(ctx, signal, "/chats/v1/chat/" + id("chat_id") + "/info/");
      if (!chat) co_return std::nullopt;
      rows.add("chat_name", text(*chat, "chat_name"));
      // The @ is added only when a creator is present, so an absent one leaves the value empty
      // rather than a lone @.
      rows.add("creator", text(*chat, "creator").empty() ? "" : "@" + text(*chat, "creator"));
      rows.add("creation_time", timeText(dates, *chat, "creation_datetime"));
      std::string members = usernames(chat->if_contains("participants"));
      // With no participant names the subscriber count from additional_data is shown instead, so
      // the row holds either names or a number.
      if (members.empty()) {
        if (const auto* extra = chat->if_contains("additional_data"); extra && extra->is_object())
          members = text(extra->as_object(), "subscribers_count");
      }
      rows.add("members", members);
      co_return rows.dialog("more_info");
    }
    case NotificationKind::kBlogInvite: {
      auto blog = co_await fetched(ctx, signal, "/blogs/v1/blog/" + id("blog_id") + "/info/");
      if (!blog) co_return std::nullopt;
      rows.add("blog_name", text(*blog, "blog_name"));
      rows.add("description", text(*blog, "blog_description"));
      rows.add("creation_time", timeText(dates, *blog, "creation_datetime"));
      rows.add("members", text(*blog, "subscribers_count"));
      co_return rows.dialog("more_info");
    }
    case NotificationKind::kComment: {
      auto post =
          co_await fetched(ctx, signal, "/posts/v1/" + id("blog_id") + "/post/" + id("post") + "/info/");
      if (!post) co_return std::nullopt;
      std::string description;
      // A post without a content object gets an empty description; its text passes through
      // messaging::plainText before display.
      if (const auto* content = post->if_contains("content"); content && content->is_object())
        description = messaging::plainText(text(content->as_object(), "text"));
      rows.add("post_description", std::move(description));
      rows.add("total_views", text(*post, "views_count"));
      rows.add("author", text(*post, "author").empty() ? "" : "@" + text(*post, "author"));
      rows.add("creation_time", timeText(dates, *post, "creation_datetime"));
      co_return rows.dialog("more_info");
    }
    case NotificationKind::kEventInvite:
    case NotificationKind::kEventStart: {
      auto event = co_await fetched(ctx, signal, "/events/v1/event/" + id("event_id") + "/info/");
      if (!event) co_return std::nullopt;
      rows.add("event_name", text(*event, "event_name"));
      rows.add("location", text(*event, "event_location"));
      rows.add("start", timeText(dates, *event, "event_start_datetime"));
      rows.add("end", timeText(dates, *event, "event_end_datetime"));
      rows.add("members", usernames(event->if_contains("participants")));
      co_return rows.dialog("more_info");
    }
    case NotificationKind::kCall: {
      // The notification names the participants; the call record adds its time when the server has one.
      json::object call = s;
      try {
        auto record = co_await fetched(ctx, signal, "/calls/v1/call/" + id("call_id") + "/");
        // An empty answer still ends the call with nullopt; only an ApiError is absorbed by the
        // catch.
        if (!record) co_return std::nullopt;
        for (const auto& [name, value] : *record) call[name] = value;
      } catch (const core::ApiError&) {
        // Without the record the dialog shows what the notification carries.
      }
      std::string caller;
      if (const auto* list = call.if_contains("participants_users_data");
          list && list->is_array() && !list->as_array().empty() && list->as_array().front().is_object()) {
        const auto& first = list->as_array().front().as_object();
        caller = text(first, "fullname");
        if (caller.empty() && !text(first, "username").empty()) caller = "@" + text(first, "username");
      }
      rows.add("caller_name", std::move(caller));
      rows.add("call_time", timeText(dates, call, "call_datetime"));
      co_return rows.dialog("more_info");
    }
    case NotificationKind::kUnknown:
      break;
  }
  co_return std::nullopt;
}

}  // namespace velmora::people
