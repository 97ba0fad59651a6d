/*
 * Derives the menu facts of one message from its record and the chat's flags, turns those facts
 * into the ordered list of menu entries, and normalises what the user types into the tag field.
 * messageMenu reads nothing but the facts that MessageMenuFacts::of fills, so each offering rule
 * sits in one condition there.
 */
#include "messaging/message_menu.h"

#include <boost/json.hpp>

namespace velmora::messaging {

MessageMenuFacts MessageMenuFacts::of(const MessageRecord& m, std::string_view username, bool p2p,
                                      bool is_public, bool creator, std::size_t participants) {
  MessageMenuFacts f;
  // An empty username never counts as the author, even when the record's author is empty too.
  f.own = !username.empty() && m.author == username;
  // A poll counts when the parsed content has one or when the raw record carries a "poll" object,
  // but votes are read only from the raw object.
  const auto* poll = m.json.if_contains("poll");
  const bool poll_record = poll && poll->is_object();
  f.poll = m.content.poll.has_value() || poll_record;
  f.p2p = p2p;
  f.is_public = is_public;
  f.creator = creator;
  f.participants = participants;
  if (poll_record) {
    const auto* voted = poll->as_object().if_contains("voted_for");
    // Voted means a non-empty "voted_for" array; a poll known only from the parsed content leaves
    // voted false.
    f.voted = voted && voted->is_array() && !voted->as_array().empty();
  }
  f.forwarded = !m.content.forward.is_null();
  f.has_text = !m.content.text.empty();
  f.has_media = !m.content.media.empty();
  // Only the first media item decides: when it is audio, saving and editing are not offered even
  // if later items are images.
  f.media_first_audio = f.has_media && m.content.media.front().type == "audio";
  f.edited = m.is_edited;
  f.bookmarked = m.is_bookmarked;
  return f;
}

std::vector<MenuEntry> messageMenu(const MessageMenuFacts& f) {
  std::vector<MenuEntry> out;
  auto add = [&out](const char* key, const char* verb) { out.push_back({key, verb}); };
  if (!f.forwarded && !f.p2p) add("chat.chat.forward_message", "forward");
  // Copy and Cancel are added for every message, and exactly one of the two bookmark entries
  // below, so the menu always has at least three entries.
  add("chat.chat.copy_message", "copy");
  add("chat.chat.cancel", "");
  if (f.has_text && !f.poll) add("chat.chat.quote_message", "quote");
  if (!f.p2p) add("chat.chat.manage_reactions", "reactions");
  if (!f.own && !f.poll) add("chat.chat.reply_to_user", "reply");
  if (f.is_public && !f.poll) {
    add("chat.chat.share_message", "share_message");
    add("chat.chat.manage_tags", "tags");
  }
  if (f.bookmarked) {
    add("chat.chat.remove_from_bookmarks", "unbookmark");
  } else {
    add("chat.chat.add_to_bookmarks", "bookmark");
  }
  if (f.has_media && !f.media_first_audio && !f.poll) add("chat.chat.save_media_to_gallery", "save_media");
  if (f.edited && !f.poll && !f.p2p) add("chat.chat.view_message_history", "history");
  if (f.own && !f.poll && !f.media_first_audio) add("chat.chat.edit_message", "edit_message");
  if (f.own && !f.poll && !f.p2p) add("chat.chat.delete_message", "delete");
  if (!f.own && !f.poll && !f.p2p) add("chat.chat.report_message", "report_message");
  if (f.poll && f.creator) add("chatpolls.chatpolls.delete_poll", "delete_poll");
  // Editing poll options also needs more than two participants; with exactly two, the creator gets
  // deletion and, after voting, results.
  if (f.poll && f.creator && f.participants > 2) add("chatpolls.chatpolls.edit_poll_options", "edit_poll");
  if (f.poll && f.voted) add("chatpolls.chatpolls.view_poll_results", "poll_results");
  return out;
}

std::string tagFieldText(std::string_view typed) {
  std::string out = "#";
  for (char c : typed) {
    // Each "#" typed before anything else is skipped, because out stays at size 1 until another
    // character lands, so "##Tag" becomes "#tag"; a "#" later in the text is kept.
    if (c == '#' && out.size() == 1) continue;  // the leading "#" is the field's own
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      out += '_';
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  // Counted in characters, never cutting one in half.
  std::size_t chars = 0, cut = out.size();
  // Counts lead bytes only (continuation bytes are 10xxxxxx), so the field's own "#" is one of the
  // 42, and the cut falls at the first byte of the 43rd character; shorter text keeps cut at its
  // full size.
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    if (++chars > kTagFieldLimit) {
      cut = i;
      break;
    }
  }
  out.resize(cut);
  return out;
}

std::string tagToSend(std::string_view field) {
  // Removes a single leading "#": the bare field "#" gives "", and text without "#" is sent
  // unchanged.
  if (!field.empty() && field.front() == '#') field.remove_prefix(1);
  return std::string(field);
}

}  // namespace velmora::messaging
