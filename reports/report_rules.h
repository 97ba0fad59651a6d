#pragma once

// What a report says about the reported item: its kind, decided by the first of its members present in a
// fixed order, the item's address in the public web client, and the bodies of the three report requests.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::reports {

// In the order the members decide: a message record also carries its chat, a comment its post and blog.
enum class ReportKind { kMessage, kComment, kPost, kEvent, kBlog, kChat };

inline constexpr std::size_t kReasonLimit = 240;  // characters of a typed reason

struct ReportTarget {
  ReportKind kind = ReportKind::kChat;
  std::string type;      // "message", "comment", "post", "event", "blog" or "chat"
  std::string path;      // the item's path in the public web client ("/chats/chat/12/#345")
  boost::json::value id;  // the deciding member as the item holds it
};

std::string_view typeOf(ReportKind kind);
// The member that decides a kind ("message_id", ...).
std::string_view memberOf(ReportKind kind);

// The kind of the first member present (not null, not an empty text), or the kind the caller names (a
// chat menu's "Report chat" on an event chat, whose record also carries its event). Nothing when the item
// has no member for it.
std::optional<ReportTarget> reportTargetOf(const boost::json::object& item,
                                           std::optional<ReportKind> as = std::nullopt);
// A tag report knows only messages, comments, posts and events.
std::optional<ReportTarget> tagReportTargetOf(const boost::json::object& item);

// At most kReasonLimit characters (UTF-8 code points, never cut inside one).
std::string limitReason(std::string_view reason);

// POST "/utils/v1/report-content/": {type, instance, comment, id}; the comment is the reason, two line
// breaks and the JSON text of the whole item.
boost::json::object contentReportBody(const ReportTarget& target, std::string_view web_host,
                                      std::string_view reason, const boost::json::object& item);
// POST "/utils/v1/report-tag/": {instance, comment, type, id, tag}; the comment is "#" + tag, two line
// breaks, the reason, two line breaks and the JSON text of the item.
boost::json::object tagReportBody(const ReportTarget& target, std::string_view web_host, std::string_view tag,
                                  std::string_view reason, const boost::json::object& item);
// POST "/utils/v1/report-user/": {by, subject, reason}.
boost::json::object userReportBody(std::string_view by, std::string_view subject, std::string_view reason);

}  // namespace velmora::reports
