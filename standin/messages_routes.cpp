// "/messages/": a chat's messages, posting, editing with history, deletion, the read position, reactions,
// search and tags. Members read and write; anyone may read a public chat.
#include <algorithm>
#include <charconv>

#include "standin/blocking.h"
#include "standin/blog_model.h"
#include "standin/chat_model.h"
#include "standin/routes.h"
#include "standin/timeline_model.h"

namespace velmora::standin {

namespace json = boost::json;
using chats::Chat;
using chats::StoredMessage;

namespace {

// Every plain success reply has the shape {"detail": ...}.
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// The content as sent. A secure chat stores only envelopes: anything readable would sit on the server in the
// clear, so such content is refused rather than kept.
json::value contentOf(const json::object& body, const Chat& chat, std::string_view field = "content") {
  // The content must be an object that serializes to at most 262144 bytes. In a secure chat it
  // must hold exactly one member, a string "encrypt_data", so {"encrypt_data": "...", "text":
  // "hi"} is refused because it has two members. The caller gets a copy of the content.
  const auto* content = body.if_contains(field);
  if (content == nullptr || !content->is_object()) throw fieldError(field, "An object is required.");
  if (json::serialize(*content).size() > 256 * 1024) throw fieldError(field, "The content is too large.");
  if (chat.is_secure) {
    const auto& object = content->as_object();
    const auto* envelope = object.if_contains("encrypt_data");
    if (object.size() != 1 || envelope == nullptr || !envelope->is_string()) {
      throw fieldError(field, "Content of a secure chat must be encrypted.");
    }
  }
  return *content;
}

StoredMessage requireMessage(Backend& backend, const Chat& chat, std::int64_t message_id) {
  // The lookup names the chat as well as the message id; no result is a 404.
  auto message = chats::findMessage(backend, chat.id, message_id);
  if (!message) throw notFound();
  return *message;
}

StoredMessage requireOwnMessage(Backend& backend, const Chat& chat, std::int64_t message_id,
                                std::int64_t user) {
  StoredMessage message = requireMessage(backend, chat, message_id);
  // Authorship is checked before deletion, so another author's deleted message gives 403, not 400.
  if (message.author_id != user) throw detailError(403, "Only the author may change a message.");
  if (message.is_deleted) throw detailError(400, "The message was deleted.");
  return message;
}

json::array reactionsOf(Backend& backend, const StoredMessage& message, std::int64_t viewer) {
  // Reactions are taken from the full record built for the viewer.
  return chats::messageRecord(backend, message, viewer).at("reactions").as_array();
}

// A message's chat when the caller may read it, found from the message alone (the tag routes name no chat).
std::pair<Chat, StoredMessage> readableMessage(Backend& backend, std::int64_t message_id, std::int64_t user) {
  auto row = backend.db().queryOne("SELECT chat_id FROM chat_messages WHERE id = ?", {message_id});
  // An unknown message id is a 404 before any chat check.
  if (!row) throw notFound();
  const Chat chat = chats::requireReadable(backend, row->integer(0), user);
  // A chat the caller may not read is answered as if the message did not exist.
  if (!chats::mayRead(backend, chat, user)) throw notFound();
  return {chat, requireMessage(backend, chat, message_id)};
}

std::string contentText(const json::value& content) {
  // Only a string "text" inside object content is searchable; sealed or textless content gives "",
  // which matches no non-empty term.
  if (!content.is_object()) return {};
  const auto* text = content.as_object().if_contains("text");
  return text && text->is_string() ? std::string(text->as_string()) : std::string{};
}

void addReadRoutes(Router& router, Backend& backend) {
  router.api("GET", "/messages/v1/<int:chat_id>/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
    // A caller who may see the chat but not read it gets 403.
    if (!chats::mayRead(backend, chat, ctx.user().id)) throw detailError(403, "Accept the invitation first.");
    // Each record is written out as soon as it is made: a long chat's records never stand as one tree.
    auto messages = chats::messagesOf(backend, chat.id);
    // The count is taken before the messages are moved into eachMessageRecord, and it is used only
    // to size the reserve below.
    const std::size_t count = messages.size();
    // Example: if the first 64 records take 32000 bytes and the chat has 1000 messages, the
    // reserve is 32000 / 64 * 1000 * 5 / 4 = 625000 bytes. Chats of 64 or fewer messages never
    // reserve.
    constexpr std::size_t kSample = 64;
    std::string body = "{\"data\":[";
    json::serializer writer;
    char buffer[16384];
    std::size_t written = 0;
    // Each record is serialized straight into the body through one reused serializer, read in 16
    // KiB chunks, with a comma before every record but the first.
    chats::eachMessageRecord(backend, std::move(messages), ctx.user().id, [&](json::object record) {
      if (written > 0) body += ',';
      writer.reset(&record);
      while (!writer.done()) body.append(writer.read(buffer));
      // Room for the whole text at once, sized after the first records: growing a text of megabytes step
      // by step copies it again each time.
      if (++written == kSample && count > kSample) body.reserve(body.size() / kSample * count * 5 / 4);
    });
    // Readers of a public chat who are not members get an unread count of 0.
    const bool member = chats::isMember(backend, chat.id, ctx.user().id);
    const std::int64_t unread = member ? chats::unreadCount(backend, chat.id, ctx.user().id) : 0;
    // The body is closed by hand, so the reply is {"data": [...], "unread": N}.
    body += "],\"unread\":" + std::to_string(unread) + "}";
    return Response::text(200, std::move(body), "application/json");
  });
  router.api("GET", "/messages/v1/<int:chat_id>/message/<int:message_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
               if (!chats::mayRead(backend, chat, ctx.user().id)) throw notFound();
               return Response::json(chats::messageRecord(
                   backend, requireMessage(backend, chat, ctx.intParam("message_id")), ctx.user().id));
             });
  // The read position only moves forward; the counters of the reader follow at once.
  router.api(
      "PATCH", "/messages/v1/<int:chat_id>/last-read/", Access::kPrivate, [&backend](RouteContext& ctx) {
        // Only members keep a read position.
        const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
        Fields fields(ctx.body());
        auto position = fields.optionalInt("last_message_read");
        if (!position) {
          // Ids may come as decimal texts.
          const auto text = fields.optionalString("last_message_read");
          // Texts of 1 to 18 decimal digits are taken, which stays below the int64 limit for
          // std::stoll: "12345" gives 12345, while "-5", "1e3" and "" fail.
          if (text && !text->empty() && text->size() < 19 &&
              std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
            position = std::stoll(*text);
          } else {
            fields.fail("last_message_read", "A message id is required.");
          }
        }
        fields.check();
        chats::markRead(backend, chat.id, ctx.user().id, *position);
        // Only the caller's own counters are refreshed.
        chats::refreshCounters(backend, ctx.user().id);
        return ok("Read position saved.");
      });
  router.api(
      "GET", "/messages/v1/chat/<int:chat_id>/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
        const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
        if (!chats::mayRead(backend, chat, ctx.user().id)) throw notFound();
        // A missing term becomes "", which returns an empty list without loading any messages.
        const std::string term = toLower(ctx.request.queryParam("search_term").value_or(""));
        const bool oldest_first = ctx.request.queryParam("oldest_first").value_or("0") == "1";
        json::array data;
        if (!term.empty()) {
          auto messages = chats::messagesOf(backend, chat.id);
          // The match is a case-insensitive substring test on the text only; deleted messages
          // never match.
          std::erase_if(messages, [&term](const StoredMessage& message) {
            return message.is_deleted ||
                   toLower(contentText(message.content)).find(term) == std::string::npos;
          });
          // Unless oldest_first is exactly "1", the order given by messagesOf is reversed.
          if (!oldest_first) std::reverse(messages.begin(), messages.end());
          for (auto& record : chats::messageRecords(backend, std::move(messages), ctx.user().id))
            data.push_back(std::move(record));
        }
        return Response::json(json::object{{"data", std::move(data)}});
      });
  router.api(
      "GET", "/messages/v1/<int:chat_id>/message/<int:message_id>/history/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const Chat chat = chats::requireReadable(backend, ctx.intParam("chat_id"), ctx.user().id);
        if (!chats::mayRead(backend, chat, ctx.user().id)) throw notFound();
        const auto message = requireMessage(backend, chat, ctx.intParam("message_id"));
        json::array list;
        // The newest history entry comes first; stored content that no longer parses is shown as
        // {}.
        for (const auto& row : backend.db().query("SELECT previous_content, changed_at FROM message_history "
                                                  "WHERE message_id = ? ORDER BY id DESC",
                                                  {message.id})) {
          boost::system::error_code ec;
          auto previous = json::parse(row.text(0), ec);
          list.push_back(json::object{{"previous_content", ec ? json::value(json::object{}) : previous},
                                      {"change_datetime", row.integer(1)}});
        }
        return Response::json(list);
      });
}

void addWriteRoutes(Router& router, Backend& backend) {
  router.api("POST", "/messages/v1/message/<int:chat_id>/create/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               // In a chat of two where blocking applies, posting is refused with 403.
               if (blocking::blockedInChatOfTwo(backend, chat.id, ctx.user().id))
                 throw detailError(403, "You can not write to this user.");
               json::value content = contentOf(ctx.body(), chat);
               // A client that lost the answer to a send may send the same message again: one that carries
               // the id its sender gave it is posted once per author and chat, and the repeat gets the
               // message already posted. (Sealed content hides its id; the sender looks for it itself.)
               if (const auto* client_id = content.as_object().if_contains("client_id");
                   client_id && client_id->is_string() && !client_id->as_string().empty()) {
                 // This finds this author's earliest message in this chat with the same client_id.
                 // json_valid keeps json_extract away from stored content that is not JSON.
                 const auto rows = backend.db().query(
                     "SELECT id FROM chat_messages WHERE chat_id = ? AND author_id = ? AND "
                     "json_valid(content) AND json_extract(content, '$.client_id') = ? ORDER BY id LIMIT 1",
                     {chat.id, ctx.user().id, std::string(client_id->as_string())});
                 if (!rows.empty()) {
                   // If the earlier message is not found, the request falls through and posts a
                   // new one.
                   if (const auto posted = chats::findMessage(backend, chat.id, rows.front().integer(0)))
                     return Response::json(201, chats::messageRecord(backend, *posted, ctx.user().id));
                 }
               }
               const auto message = chats::postMessage(backend, chat, ctx.user().id, std::move(content));
               // Both a fresh post and a repeated send answer 201 with the message's record.
               return Response::json(201, chats::messageRecord(backend, message, ctx.user().id));
             });
  router.api("PATCH", "/messages/v1/<int:chat_id>/message/<int:message_id>/update/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               // Only the author may edit, and a deleted message cannot be edited.
               StoredMessage message =
                   requireOwnMessage(backend, chat, ctx.intParam("message_id"), ctx.user().id);
               // The whole content is replaced and checked as on creation, so a secure chat's edit
               // must be sealed too.
               message.content = contentOf(ctx.body(), chat);
               Fields fields(ctx.body());
               // An upload that completes only fills in addresses: the message is not marked edited.
               const bool not_update = fields.optionalBool("not_update").value_or(false);
               const auto* gallery = fields.raw("gallery_list");
               // gallery_list is optional; when present it must be an array.
               if (gallery != nullptr && !gallery->is_array())
                 fields.fail("gallery_list", "Expected a list of items.");
               fields.check();
               if (!not_update) message.is_edited = true;
               // The content update and the gallery rows are committed together, and only then is
               // the message published and members' counters refreshed.
               Database::Transaction tx(backend.db());
               backend.db().exec("UPDATE chat_messages SET content = ?, is_edited = ? WHERE id = ?",
                                 {json::serialize(message.content), message.is_edited, message.id});
               if (gallery != nullptr) {
                 for (const auto& item : gallery->as_array()) {
                   // Items without string "type" and "file" are skipped without error; a missing
                   // poster is stored as an empty text.
                   if (!item.is_object()) continue;
                   const auto* type = item.as_object().if_contains("type");
                   const auto* file = item.as_object().if_contains("file");
                   if (!type || !type->is_string() || !file || !file->is_string()) continue;
                   const auto* poster = item.as_object().if_contains("poster");
                   backend.db().exec(
                       "INSERT INTO chat_gallery(chat_id, message_id, kind, file, poster, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?)",
                       {chat.id, message.id, std::string(type->as_string()), std::string(file->as_string()),
                        poster && poster->is_string() ? std::string(poster->as_string()) : std::string{},
                        backend.now()});
                 }
               }
               tx.commit();
               chats::publishMessage(backend, message);
               chats::refreshCountersOfMembers(backend, chat.id);
               return Response::json(chats::messageRecord(backend, message, ctx.user().id));
             });
  router.api("DELETE", "/messages/v1/<int:chat_id>/message/<int:message_id>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               StoredMessage message =
                   requireOwnMessage(backend, chat, ctx.intParam("message_id"), ctx.user().id);
               // The row is kept with empty content and the deleted flag, so the message keeps its
               // id and place in the chat.
               message.content = json::object{};
               message.is_deleted = true;
               Database::Transaction tx(backend.db());
               backend.db().exec("UPDATE chat_messages SET content = '{}', is_deleted = 1 WHERE id = ?",
                                 {message.id});
               // The history of a deleted message would keep what its author removed.
               backend.db().exec("DELETE FROM message_history WHERE message_id = ?", {message.id});
               backend.db().exec("DELETE FROM chat_gallery WHERE message_id = ?", {message.id});
               backend.db().exec("DELETE FROM message_bookmarks WHERE message_id = ?", {message.id});
               tx.commit();
               chats::publishMessage(backend, message);
               chats::refreshCountersOfMembers(backend, chat.id);
               return ok("Message deleted.");
             });
  router.api("POST", "/messages/v1/<int:chat_id>/message/<int:message_id>/history/add/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
               const auto message =
                   requireOwnMessage(backend, chat, ctx.intParam("message_id"), ctx.user().id);
               // History entries pass the same checks as message content, so a secure chat's
               // history holds only envelopes. The message itself is left unchanged.
               const json::value previous = contentOf(ctx.body(), chat, "previous_content");
               backend.db().exec(
                   "INSERT INTO message_history(message_id, previous_content, changed_at) VALUES (?, ?, ?)",
                   {message.id, json::serialize(previous), backend.now()});
               return Response::json(201, json::object{{"detail", "History entry added."}});
             });
}

void addReactionAndTagRoutes(Router& router, Backend& backend) {
  router.api(
      "POST", "/messages/v1/<int:chat_id>/message/<int:message_id>/reaction/add/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        // Reacting needs membership, while reading a public chat does not.
        const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
        const auto message = requireMessage(backend, chat, ctx.intParam("message_id"));
        const auto* reaction = ctx.body().if_contains("reaction");
        std::string id;
        // Both a string and an integer are accepted and compared as text: 12 and "12" both give
        // "12".
        if (reaction && reaction->is_string()) id = std::string(reaction->as_string());
        if (reaction && reaction->is_int64()) id = std::to_string(reaction->as_int64());
        // Only reactions of the catalogue: anything else would reach every member's screen as it came.
        std::int64_t number = 0;
        const auto [end, ec] = std::from_chars(id.data(), id.data() + id.size(), number);
        // The id must be entirely decimal and known to the catalogue: "12a" and "" are refused.
        if (id.empty() || ec != std::errc() || end != id.data() + id.size() || !blogs::knownReaction(number))
          throw fieldError("reaction", "A reaction of the catalogue is required.");
        // The upsert keeps one reaction per user and message; a new one replaces the old.
        backend.db().exec(
            "INSERT INTO message_reactions(message_id, user_id, reaction) VALUES (?, ?, ?) "
            "ON CONFLICT(message_id, user_id) DO UPDATE SET reaction = excluded.reaction",
            {message.id, ctx.user().id, id});
        chats::publishMessage(backend, message);
        return Response::json(json::object{{"reactions", reactionsOf(backend, message, ctx.user().id)}});
      });
  router.api(
      "DELETE", "/messages/v1/message/<int:chat_id>/reaction/<int:message_id>/delete/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const Chat chat = chats::requireMember(backend, ctx.intParam("chat_id"), ctx.user().id);
        const auto message = requireMessage(backend, chat, ctx.intParam("message_id"));
        // Removing a reaction that does not exist is not an error: the message is still published
        // and the current reactions returned.
        backend.db().exec("DELETE FROM message_reactions WHERE message_id = ? AND user_id = ?",
                          {message.id, ctx.user().id});
        chats::publishMessage(backend, message);
        return Response::json(json::object{{"reactions", reactionsOf(backend, message, ctx.user().id)}});
      });
  router.api(
      "GET", "/messages/v1/message/<int:message_id>/tag/<tag>/add/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        // Tagging needs only read access to the message's chat, not membership.
        const auto [chat, message] = readableMessage(backend, ctx.intParam("message_id"), ctx.user().id);
        const std::string& tag = ctx.param("tag");
        if (tag.size() > 100) throw fieldError("tag", "Ensure this field has no more than 100 characters.");
        // exec reports the rows changed, and an ignored duplicate changes none, so a repeated tag
        // gives 400.
        if (backend.db().exec("INSERT OR IGNORE INTO message_tags(message_id, user_id, tag) VALUES (?, ?, ?)",
                              {message.id, ctx.user().id, tag}) == 0)
          throw detailError(400, "This tag has already been assigned");
        timelines::announceTagged(backend, "message", message.id, tag);
        return ok("Tag added.");
      });
  router.api(
      "DELETE", "/messages/v1/message/<int:message_id>/tag/<tag>/remove/", Access::kPrivate,
      [&backend](RouteContext& ctx) {
        const auto [chat, message] = readableMessage(backend, ctx.intParam("message_id"), ctx.user().id);
        // Only the caller's own tag can be removed; when no row matches, the reply is 404.
        if (backend.db().exec("DELETE FROM message_tags WHERE message_id = ? AND user_id = ? AND tag = ?",
                              {message.id, ctx.user().id, ctx.param("tag")}) == 0)
          throw notFound();
        return ok("Tag removed.");
      });
  router.api("GET", "/messages/v1/message/<int:message_id>/tags/all/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto [chat, message] =
                   readableMessage(backend, ctx.intParam("message_id"), ctx.user().id);
               json::array list;
               // Only the caller's own tags are listed, sorted by name.
               for (const auto& row : backend.db().query(
                        "SELECT tag FROM message_tags WHERE message_id = ? AND user_id = ? ORDER BY tag",
                        {message.id, ctx.user().id})) {
                 list.push_back(json::object{{"tag_name", row.text(0)}});
               }
               return Response::json(list);
             });
  // A bookmark is the reader's own; the chat id of the path must be the message's.
  for (const bool add : {true, false}) {
    router.api(add ? "POST" : "DELETE",
               std::string("/bookmarks/v1/message/<int:chat_id>/<int:message_id>/") + (add ? "add/" : "remove/"),
               Access::kPrivate, [&backend, add](RouteContext& ctx) {
                 const auto [chat, message] =
                     readableMessage(backend, ctx.intParam("message_id"), ctx.user().id);
                 // A message reached through a path naming another chat is answered as not found.
                 if (chat.id != ctx.intParam("chat_id")) throw notFound();
                 if (add) {
                   // A repeated bookmark is ignored and removing an absent one is no error, so
                   // both calls can be repeated with the same reply.
                   backend.db().exec("INSERT OR IGNORE INTO message_bookmarks(user_id, message_id, created_at) "
                                     "VALUES (?, ?, ?)",
                                     {ctx.user().id, message.id, backend.now()});
                 } else {
                   backend.db().exec("DELETE FROM message_bookmarks WHERE user_id = ? AND message_id = ?",
                                     {ctx.user().id, message.id});
                 }
                 return ok(add ? "Bookmarked." : "Bookmark removed.");
               });
  }
}

}  // namespace

void addMessagesRoutes(Router& router, Backend& backend) {
  // Registers the read, write, and reaction and tag routes on one router.
  addReadRoutes(router, backend);
  addWriteRoutes(router, backend);
  addReactionAndTagRoutes(router, backend);
}

}  // namespace velmora::standin
