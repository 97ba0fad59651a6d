/*
 * Builds a ReportTarget from a record the server sent, and the bodies of the three report
 * requests. The kind comes from the first id member found in kOrder, or from the one kind the
 * caller names. That member's value is turned into decimal text to build the item's path in the
 * web client, and the value is kept as the target's id exactly as the record holds it. typeOf and
 * memberOf give each kind its type word and its deciding member, and targetFor joins them with
 * pathOf. The body builders then add the web host, a reason cut by limitReason and the whole item
 * as JSON text.
 */
#include "reports/report_rules.h"

#include <boost/json.hpp>
#include <algorithm>
#include <cmath>

namespace velmora::reports {

namespace json = boost::json;

namespace {

// Message comes before chat, and comment before post and blog, because a message record also
// carries chat_id and a comment carries post and blog ids; testing the narrower member first keeps
// the report on the item itself.
constexpr ReportKind kOrder[] = {ReportKind::kMessage, ReportKind::kComment, ReportKind::kPost,
                                 ReportKind::kEvent,   ReportKind::kBlog,    ReportKind::kChat};

// Ids arrive as numbers or texts; paths take their decimal text.
std::optional<std::string> idText(const json::value* v) {
  // An absent member gives nothing, and so does an empty text: both count as "no member" for the
  // kind test.
  if (v == nullptr) return std::nullopt;
  if (v->is_string()) {
    if (v->as_string().empty()) return std::nullopt;
    return std::string(v->as_string());
  }
  if (v->is_int64()) return std::to_string(v->as_int64());
  if (v->is_uint64()) return std::to_string(v->as_uint64());
  // A double counts only when it is finite and whole, so 345.0 gives "345", while 345.5, NaN and
  // infinity give nothing.
  if (v->is_double() && std::isfinite(v->as_double()) && v->as_double() == std::floor(v->as_double()))
    return std::to_string(static_cast<long long>(v->as_double()));
  // Booleans, null, arrays and objects give nothing.
  return std::nullopt;
}

// Tries the main name, then the fallback. When neither gives an id it returns empty text, and that
// path segment is then left empty.
std::string member(const json::object& item, std::string_view name, std::string_view fallback = {}) {
  if (auto text = idText(item.if_contains(name))) return *text;
  if (!fallback.empty()) {
    if (auto text = idText(item.if_contains(fallback))) return *text;
  }
  return {};
}

// Example: a message record {message_id: 345, chat: 12} gives "/chats/chat/12/#345". Comments look
// up blog_id before blog and post before post_id; posts look up blog before blog_id.
std::string pathOf(ReportKind kind, const json::object& item, const std::string& id) {
  switch (kind) {
    case ReportKind::kMessage:
      return "/chats/chat/" + member(item, "chat", "chat_id") + "/#" + id;
    case ReportKind::kComment:
      return "/blogs/blog/" + member(item, "blog_id", "blog") + "/post/" + member(item, "post", "post_id") + "/#" + id;
    case ReportKind::kPost:
      return "/blogs/blog/" + member(item, "blog", "blog_id") + "/post/" + id;
    case ReportKind::kEvent:
      return "/events/event/" + id;
    case ReportKind::kBlog:
      return "/blogs/blog/" + id;
    case ReportKind::kChat:
      return "/chats/chat/" + id;
  }
  return {};
}

// When idText succeeds, value is non-null. The decimal text goes only into the path, while the
// target's id keeps the raw value, number or text.
std::optional<ReportTarget> targetFor(ReportKind kind, const json::object& item) {
  const auto* value = item.if_contains(memberOf(kind));
  auto id = idText(value);
  if (!id) return std::nullopt;
  return ReportTarget{kind, std::string(typeOf(kind)), pathOf(kind, item, *id), *value};
}

}  // namespace

std::string_view typeOf(ReportKind kind) {
  switch (kind) {
    case ReportKind::kMessage: return "message";
    case ReportKind::kComment: return "comment";
    case ReportKind::kPost: return "post";
    case ReportKind::kEvent: return "event";
    case ReportKind::kBlog: return "blog";
    case ReportKind::kChat: return "chat";
  }
  return {};
}

std::string_view memberOf(ReportKind kind) {
  switch (kind) {
    case ReportKind::kMessage: return "message_id";
    case ReportKind::kComment: return "comment_id";
    case ReportKind::kPost: return "post_id";
    case ReportKind::kEvent: return "event_id";
    case ReportKind::kBlog: return "blog_id";
    case ReportKind::kChat: return "chat_id";
  }
  return {};
}

std::optional<ReportTarget> reportTargetOf(const json::object& item, std::optional<ReportKind> as) {
  // A named kind is the only one tried: if its member is missing, the result is nothing, with no
  // fall back to kOrder.
  if (as) return targetFor(*as, item);
  for (auto kind : kOrder) {
    if (auto target = targetFor(kind, item)) return target;
  }
  return std::nullopt;
}

std::optional<ReportTarget> tagReportTargetOf(const json::object& item) {
  // Same order as kOrder, cut to four kinds, so a record with only blog_id or chat_id gives
  // nothing.
  for (auto kind : {ReportKind::kMessage, ReportKind::kComment, ReportKind::kPost, ReportKind::kEvent}) {
    if (auto target = targetFor(kind, item)) return target;
  }
  return std::nullopt;
}

std::string limitReason(std::string_view reason) {
  std::size_t characters = 0;
  std::size_t i = 0;
  while (i < reason.size()) {
    const auto lead = static_cast<unsigned char>(reason[i]);
    // Width is read from the lead byte: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx
    // is 4. A continuation or invalid byte counts as one character of width 1.
    const std::size_t width = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    // The check comes before advancing, so exactly kReasonLimit code points are kept. Example: 241
    // two-byte "é" keep 240 of them, 480 bytes.
    if (characters == kReasonLimit) break;
    // Clamping keeps a sequence cut short at the end of the text inside the string's bounds.
    i = std::min(reason.size(), i + width);
    ++characters;
  }
  return std::string(reason.substr(0, i));
}

json::object contentReportBody(const ReportTarget& target, std::string_view web_host, std::string_view reason,
                               const json::object& item) {
  // Only the reason is cut; the serialized item after the two line breaks has no length limit.
  return json::object{{"type", target.type},
                      {"instance", std::string(web_host) + target.path},
                      {"comment", limitReason(reason) + "\n\n" + json::serialize(item)},
                      {"id", target.id}};
}

json::object tagReportBody(const ReportTarget& target, std::string_view web_host, std::string_view tag,
                           std::string_view reason, const json::object& item) {
  // Here the tag line leads the comment; the reason is cut as in the content body.
  return json::object{
      {"instance", std::string(web_host) + target.path},
      {"comment", "#" + std::string(tag) + "\n\n" + limitReason(reason) + "\n\n" + json::serialize(item)},
      {"type", target.type},
      {"id", target.id},
      {"tag", tag}};
}

json::object userReportBody(std::string_view by, std::string_view subject, std::string_view reason) {
  // Only the reason is limited; by and subject are passed as given.
  return json::object{{"by", by}, {"subject", subject}, {"reason", limitReason(reason)}};
}

}  // namespace velmora::reports
