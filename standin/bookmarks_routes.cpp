// The lists of "/bookmarks/": every bookmark of the user (or those of one kind) with the whole item as the
// user sees it now, and clearing them all. Adding and removing live beside each kind's own routes.
//
// A bookmark outlives the user's right to read its item (he left the chat, lost the paid subscription, the
// event went private): such bookmarks stay stored but are not listed, so nothing reaches him through here
// that he could not open where it lives. Items of secure chats and private blogs carry their envelopes and
// the user's own `specific_key`, never anything readable.
#include <algorithm>
#include <optional>
#include <unordered_map>

#include "standin/blog_model.h"
#include "standin/chat_model.h"
#include "standin/event_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

struct Entry {
  std::int64_t created_at = 0;
  std::int64_t order = 0;  // ties of the same second: the later insert first
  json::object record;
};

json::object entryOf(const char* type, std::int64_t created_at, const char* member, json::object item) {
  return json::object{{"type", type}, {"bookmark_datetime", isoTime(created_at)}, {member, std::move(item)}};
}

void addPosts(Backend& backend, std::int64_t user, std::string_view kind, std::vector<Entry>& out) {
  for (const auto& row : backend.db().query(
           "SELECT target_id, created_at, rowid FROM bookmarks WHERE user_id = ? AND kind = ?", {user, kind})) {
    const std::int64_t target = row.integer(0);
    if (kind == "post") {
      const auto post = blogs::findPost(backend, target);
      const auto blog = post ? blogs::findBlog(backend, post->blog_id) : std::nullopt;
      if (!blog || !blogs::maySeePost(backend, *blog, *post, user)) continue;
      out.push_back({row.integer(1), row.integer(2),
                     entryOf("post", row.integer(1), "bookmarked_post",
                             blogs::postRecord(backend, *blog, *post, user))});
    } else {
      const auto comment = blogs::findComment(backend, target);
      const auto post = comment ? blogs::findPost(backend, comment->post_id) : std::nullopt;
      const auto blog = post ? blogs::findBlog(backend, post->blog_id) : std::nullopt;
      if (!blog || !blogs::maySeePost(backend, *blog, *post, user)) continue;
      json::object record = blogs::commentRecord(backend, *blog, *post, *comment, user);
      record["is_blog_public"] = blog->is_public;
      out.push_back(
          {row.integer(1), row.integer(2), entryOf("comment", row.integer(1), "bookmarked_comment", record)});
    }
  }
}

void addMessages(Backend& backend, std::int64_t user, std::vector<Entry>& out) {
  struct Bookmark {
    std::int64_t created_at = 0;
    std::int64_t order = 0;
    const chats::Chat* chat = nullptr;
  };
  // Each chat is looked at once, however many of its messages are bookmarked.
  std::unordered_map<std::int64_t, std::optional<chats::Chat>> readable;
  std::vector<Bookmark> bookmarks;
  std::vector<chats::StoredMessage> messages;
  for (const auto& row : backend.db().query(
           "SELECT b.message_id, b.created_at, b.rowid, m.chat_id FROM message_bookmarks b "
           "JOIN chat_messages m ON m.id = b.message_id WHERE b.user_id = ? AND m.is_deleted = 0",
           {user})) {
    auto chat = readable.find(row.integer(3));
    if (chat == readable.end()) {
      auto found = chats::findChat(backend, row.integer(3));
      if (found && !chats::mayRead(backend, *found, user)) found.reset();
      chat = readable.emplace(row.integer(3), std::move(found)).first;
    }
    if (!chat->second) continue;
    auto message = chats::findMessage(backend, chat->second->id, row.integer(0));
    if (!message) continue;
    bookmarks.push_back({row.integer(1), row.integer(2), &*chat->second});
    messages.push_back(std::move(*message));
  }
  auto records = chats::messageRecords(backend, std::move(messages), user);
  std::unordered_map<std::int64_t, json::object> keys;  // the user's key of each secure chat
  for (std::size_t i = 0; i < records.size(); ++i) {
    const chats::Chat& chat = *bookmarks[i].chat;
    json::object& record = records[i];
    std::int64_t total = 0;
    for (const auto& reaction : record.at("reactions").as_array())
      total += reaction.as_object().at("count").to_number<std::int64_t>();
    record["reactions_num"] = total;
    record["is_chat_public"] = chat.is_public;
    record["chat_name"] = chat.name;
    record["chat_avatar"] = chat.avatar;
    record["is_secure"] = chat.is_secure;
    if (chat.is_secure) {
      auto key = keys.find(chat.id);
      if (key == keys.end()) key = keys.emplace(chat.id, chats::specificKey(backend, chat.id, user)).first;
      if (!key->second.empty()) record["specific_key"] = key->second;
    }
    out.push_back({bookmarks[i].created_at, bookmarks[i].order,
                   entryOf("message", bookmarks[i].created_at, "bookmarked_message", std::move(record))});
  }
}

void addEvents(Backend& backend, std::int64_t user, std::vector<Entry>& out) {
  for (const auto& row : backend.db().query(
           "SELECT event_id, created_at, rowid FROM event_bookmarks WHERE user_id = ?", {user})) {
    std::optional<events::Event> event;
    try {
      event = events::requireReadable(backend, row.integer(0), user);
    } catch (const ApiError&) {
      continue;  // deleted, or no longer the user's to see
    }
    out.push_back({row.integer(1), row.integer(2),
                   entryOf("event", row.integer(1), "bookmarked_event", events::eventRecord(backend, *event, user))});
  }
}

Response listOf(Backend& backend, std::int64_t user, std::string_view kind) {
  std::vector<Entry> entries;
  if (kind == "all" || kind == "posts") addPosts(backend, user, "post", entries);
  if (kind == "all" || kind == "comments") addPosts(backend, user, "comment", entries);
  if (kind == "all" || kind == "messages") addMessages(backend, user, entries);
  if (kind == "all" || kind == "events") addEvents(backend, user, entries);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.created_at != b.created_at ? a.created_at > b.created_at : a.order > b.order;
  });
  json::array list;
  for (auto& entry : entries) list.push_back(std::move(entry.record));
  return Response::json(std::move(list));
}

}  // namespace

void addBookmarkListRoutes(Router& router, Backend& backend) {
  router.api("GET", "/bookmarks/v1/all/", Access::kPrivate,
             [&backend](RouteContext& ctx) { return listOf(backend, ctx.user().id, "all"); });
  for (const char* kind : {"messages", "posts", "comments", "events"}) {
    router.api("GET", std::string("/bookmarks/v1/") + kind + "/all/", Access::kPrivate,
               [&backend, kind](RouteContext& ctx) { return listOf(backend, ctx.user().id, kind); });
  }
  router.api("DELETE", "/bookmarks/v1/all/remove/", Access::kPrivate, [&backend](RouteContext& ctx) {
    auto& db = backend.db();
    Database::Transaction tx(db);
    db.exec("DELETE FROM bookmarks WHERE user_id = ?", {ctx.user().id});
    db.exec("DELETE FROM message_bookmarks WHERE user_id = ?", {ctx.user().id});
    db.exec("DELETE FROM event_bookmarks WHERE user_id = ?", {ctx.user().id});
    tx.commit();
    return Response::json(json::object{{"detail", "All bookmarks removed."}});
  });
}

}  // namespace velmora::standin
