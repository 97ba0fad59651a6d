/*
 * Turns stored messages into the JSON rows the conversation view shows. messageRow picks one row
 * kind by checks in a fixed order, and only a bubble gets media, a quote, previews, a poll, a
 * forward, author fields, readers, reactions and the menu. RowContext supplies the signed-in
 * username, date formatting, the picture and media address mapping, upload progress, poll
 * selections, voting ids and the menu. quoteRow recurses into nested quotes, and actionText maps
 * stored action names to catalogue keys.
 */
#include "messaging/screens/message_rows.h"

#include <boost/json.hpp>

#include "i18n/avatar_mark.h"
#include "i18n/dates.h"
#include "messaging/message_text.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

using screen::isTrue;
using screen::textMember;

// Builds a catalogue key in the chat.chat. group through catalogueKey; messageRow uses it for
// action texts.
json::string key(const char* name) { return screen::catalogueKey("chat.chat.", name); }

// Parses digits only. Any other character, a sign included, gives 0, and so does "". "1700" gives
// 1700, and a 0 result later means no time is shown.
std::int64_t parseInt(std::string_view text) {
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A sender's file name as a name to show and save under: its last path part, without control characters,
// at most 200 bytes (cut on a character boundary).
std::string shownFileName(std::string_view name) {
  // Keeps only the part after the last / or backslash, so a name like dir/sub\file.txt becomes
  // file.txt.
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
    name.remove_prefix(slash + 1);
  std::string out;
  // Drops bytes below 0x20 and the byte 0x7F. Bytes of UTF-8 sequences are 0x80 or above, so they
  // stay.
  for (char c : name) {
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out += c;
  }
  // Past 200 bytes, the cut steps back while the byte at the cut is a UTF-8 continuation byte. A
  // two-byte character starting at byte 199 is therefore cut at 199 and not split.
  if (out.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

}  // namespace

// Maps a stored action to the catalogue name of its text. The underscored and spaced spellings of
// the creation, join and leave actions give the same key. Any other action gives nullptr, which
// messageRow shows as an empty row.
const char* actionText(std::string_view action) {
  if (action == "created_chat" || action == "created chat") return "created_chat";
  if (action == "join_chat" || action == "joined chat") return "joined_chat";
  if (action == "left_chat" || action == "left chat") return "left_chat";
  if (action == "start_call") return "started_call";
  if (action == "leave_call") return "leaved_call";
  if (action == "removed_user") return "removed_from_chat";
  if (action == "event_name") return "changed_event_name";
  if (action == "event_description") return "changed_event_description";
  if (action == "event_location") return "changed_event_location";
  if (action == "event_time") return "changed_event_time";
  if (action == "event_delete") return "deleted_event";
  return nullptr;
}

std::string floatingDate(std::string_view list_date) {
  // A list date containing "AM" or "PM" gives "", so the row's day is empty; any other text passes
  // through unchanged.
  if (list_date.find("AM") != std::string_view::npos || list_date.find("PM") != std::string_view::npos)
    return {};
  return std::string(list_date);
}

std::string ownLastId(const MessageList& list, std::string_view username) {
  // Thin wrapper over the list's own lookup of the user's latest message.
  return list.ownLastId(username);
}

json::object quoteRow(const json::value& quoted, const RowContext& rc, int depth) {
  json::object out;
  // Gives an empty object for a quote that is not an object, or beyond depth 32; that bounds the
  // recursion over quotes nested inside quotes.
  if (!quoted.is_object() || depth > 32) return out;
  MessageContent content;
  const auto& q = quoted.as_object();
  if (const auto* c = q.if_contains("content")) content = MessageContent::fromJson(*c);
  // The quoting message's user names the quoted author; a bare record names it by its author.
  out["author"] = textMember(q, "author");
  // The quoted message itself, for the jump to it ("" when the quote does not name it).
  out["message_id"] = idText(q.if_contains("message_id")).value_or(std::string());
  out["avatar"] = rc.picture(textMember(q, "author_avatar"));
  // Quote text is never linkified.
  out["text"] = formattedText(content.text, {.linkify = false});
  if (content.hasQuote()) {
    auto inner = quoteRow(content.quote, rc, depth + 1);
    // A nested quote's name and avatar come from the user in the quoting content and overwrite
    // whatever the nested call set.
    if (content.user) {
      inner["name"] = content.user->fullname.empty() ? content.user->username : content.user->fullname;
      inner["avatar"] = rc.picture(content.user->avatar);
    }
    out["quote"] = std::move(inner);
  }
  return out;
}

json::object messageRow(const MessageRecord& m, std::size_t index, const RowContext& rc) {
  // The first of these checks that matches ends the row: action, deleted with no text, poll
  // content without a poll record, unlistable content; anything else is a bubble. key, order, own
  // and day are set on every kind.
  const bool own = m.author == rc.username;
  json::object row{{"key", m.message_id}, {"order", index}, {"own", own}};
  const auto& c = m.content;
  const auto list_date = rc.dates.formatListDate(m.creation_datetime);
  row["day"] = floatingDate(list_date);
  if (c.isAction()) {
    // An action whose name actionText does not know becomes an empty row.
    if (!actionText(c.action)) {
      row["kind"] = "empty";
      return row;
    }
    row["kind"] = "action";
    // The action timestamp is text of digits; 0 from parseInt leaves the time empty.
    const auto timestamp = parseInt(c.timestamp);
    row["action"] = json::object{
        {"avatar", c.user ? rc.picture(c.user->avatar) : std::string()},
        {"name", c.user ? (c.user->fullname.empty() ? c.user->username : c.user->fullname) : std::string()},
        {"text", key(actionText(c.action))},
        {"time", timestamp ? rc.dates.formatShortTime(timestamp) : std::string()}};
    return row;
  }
  // A deleted message that still carries text falls through and is shown as a bubble.
  if (m.is_deleted && c.text.empty()) {
    row["kind"] = "deleted";
    return row;
  }
  const bool has_poll_record = m.json.contains("poll") && m.json.at("poll").is_object();
  // The content says poll, but the message has no poll object.
  if (c.poll && !has_poll_record) {
    row["kind"] = "deleted_poll";
    return row;
  }
  if (!c.isListable()) {
    row["kind"] = "empty";  // e.g. content this device could not decrypt
    return row;
  }
  row["kind"] = "bubble";
  json::array media;
  for (const auto& item : c.media) {
    // Pictures come from the client's cache; streamed media play from their address once it is known to
    // exist.
    const auto url = item.type == "image" ? rc.picture(item.url) : rc.media(item.url);
    json::object shown{
        {"id", item.id}, {"type", item.type}, {"url", url}, {"poster", rc.picture(item.poster)}};
    // A file's name as its sender gave it: shown (as text) and offered as the saved file's name.
    if (!item.name.empty()) shown["name"] = shownFileName(item.name);
    // A medium is shown once uploaded, or when it has no status but has an address. Otherwise the
    // user's own upload shows progress, with value and buffer from rc.progress (0 and 0 when
    // absent), and another user's shows others_uploading.
    if (item.isUploaded() || (item.status.empty() && !item.url.empty())) {
      shown["state"] = "shown";
    } else if (own) {
      shown["state"] = "progress";
      std::pair<double, double> at{0.0, 0.0};
      if (rc.progress) {
        if (const auto found = rc.progress->find(item.id); found != rc.progress->end()) at = found->second;
      }
      shown["value"] = at.first;
      shown["buffer"] = at.second;
    } else {
      shown["state"] = "others_uploading";
    }
    media.emplace_back(std::move(shown));
  }
  row["media"] = std::move(media);
  // With a quote the text is not linkified and previews stay empty; without one, links are active
  // and previews are built.
  if (c.hasQuote()) {
    auto quote = quoteRow(c.quote, rc);
    if (c.user) {
      quote["name"] = c.user->fullname.empty() ? c.user->username : c.user->fullname;
      quote["avatar"] = rc.picture(c.user->avatar);
    }
    row["quote"] = std::move(quote);
    row["text"] = formattedText(c.text, {.linkify = false});
    row["previews"] = json::array{};
  } else {
    row["text"] = formattedText(c.text, {.linkify = true});
    json::array previews;
    if (rc.previews) {
      if (const auto* ogp = c.json.if_contains("ogp"); ogp && ogp->is_array()) {
        for (const auto& p : ogp->as_array()) {
          if (!p.is_object()) continue;
          const auto& o = p.as_object();
          const auto url = textMember(o, "url");
          if (linkTarget(url).empty() || !(url.starts_with("http://") || url.starts_with("https://")))
            continue;
          previews.emplace_back(json::object{{"url", url},
                                             {"image", rc.picture(textMember(o, "image"))},
                                             {"title", textMember(o, "title")},
                                             {"description", textMember(o, "description")}});
        }
      }
    }
    row["previews"] = std::move(previews);
  }
  // The poll view gets this message's local selection, if any, and whether rc.voting holds this
  // message id; without a poll object, poll is null.
  if (const auto* poll = m.json.if_contains("poll"); poll && poll->is_object()) {
    const PollSelection* selection = nullptr;
    if (rc.selections) {
      if (const auto found = rc.selections->find(m.message_id); found != rc.selections->end())
        selection = &found->second;
    }
    row["poll"] = pollView(poll->as_object(), selection, rc.voting && rc.voting->contains(m.message_id));
  } else {
    row["poll"] = nullptr;
  }
  // A forward from a chat shows the chat name, the author and linkified text. Otherwise the kind
  // is the last of post, comment and event present in the forward, and kind is absent when none
  // is.
  if (c.forward.is_object()) {
    const auto& f = c.forward.as_object();
    json::object forward;
    if (const auto* chat = f.if_contains("chat"); chat && chat->is_object()) {
      const auto& fm = chat->as_object();
      forward["kind"] = "chat";
      forward["chat_name"] = textMember(fm, "chat_name");
      forward["author"] = textMember(fm, "author");
      MessageContent fc;
      if (const auto* content = fm.if_contains("content")) fc = MessageContent::fromJson(*content);
      forward["text"] = formattedText(fc.text, {.linkify = true});
    } else {
      for (const char* kind : {"post", "comment", "event"}) {
        if (f.contains(kind)) forward["kind"] = kind;
      }
    }
    row["forward"] = std::move(forward);
  }
  row["edited"] = m.is_edited;
  row["time"] = rc.dates.formatMessageTimestamp(m.creation_datetime);
  // Author fields appear only on other users' messages.
  if (!own) {
    row["author"] = "@" + m.author;
    row["author_username"] = m.author;
    row["author_avatar"] = rc.picture(m.author_avatar);
    row["author_mark"] = i18n::avatarMark(m.author, m.author, rc.dates.language());
  }
  // Readers appear only on the user's latest own message. The user is skipped and at most 3
  // readers are listed: 5 other readers list 3 and set readers_more to true.
  if (own && m.message_id == rc.own_last) {
    json::array readers;
    std::size_t others = 0;
    for (const auto& r : m.readed_by) {
      if (r.username == rc.username) continue;
      if (++others <= 3)
        readers.emplace_back(
            json::object{{"username", r.username},
                         {"avatar", rc.picture(r.user_avatar)},
                         {"mark", i18n::avatarMark(r.username, r.username, rc.dates.language())}});
    }
    row["readers"] = std::move(readers);
    row["readers_more"] = others > 3;
  }
  json::array reactions;
  // Reactions without an emoji string are skipped. A count that is not an integer shows 0, and
  // mine comes from is_my.
  if (const auto* list = m.json.if_contains("reactions"); list && list->is_array()) {
    for (const auto& r : list->as_array()) {
      if (!r.is_object()) continue;
      const auto& o = r.as_object();
      std::string emoji;
      if (const auto* e = o.if_contains("emoji"); e && e->is_object())
        emoji = textMember(e->as_object(), "emoji");
      if (emoji.empty()) continue;
      const auto* count = o.if_contains("count");
      reactions.emplace_back(json::object{{"emoji", emoji},
                                          {"count", count && count->is_int64() ? count->as_int64() : 0},
                                          {"mine", o.contains("is_my") && isTrue(o.at("is_my"))}});
    }
  }
  row["reactions"] = std::move(reactions);
  // Every bubble row carries the same menu from the context.
  row["menu"] = rc.menu;
  return row;
}

}  // namespace velmora::messaging
