#include "standin/control.h"

#include <algorithm>
#include <cctype>

#include "standin/blog_model.h"
#include "standin/channels.h"
#include "standin/timeline_model.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// Once the log holds more than this many entries, record() drops the oldest, so memory stays
// bounded over a long test run.
constexpr std::size_t kRequestLogSize = 2000;

// The log is JSON, so a body that is not UTF-8 (an uploaded picture) is kept with each stray byte replaced by
// U+FFFD; `body_size` still gives the length that arrived.
std::string utf8Text(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte fixes the sequence length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives
    // 3, 11110xxx gives 4; a lone continuation byte 10xxxxxx, or 0xF8 and above, gives 0 and is
    // always replaced.
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the body is invalid, and so is one with any following byte
    // whose top two bits are not 10; for example C3 A9 passes as a two-byte sequence.
    bool valid = length > 0 && i + length <= bytes.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 0x2;
    }
    if (valid && length > 1) {
      // No overlong forms, no surrogates, nothing above U+10FFFF.
      const auto next = static_cast<unsigned char>(bytes[i + 1]);
      // Limits on the lead byte and the first continuation byte: C0 80 fails because C0 is below
      // C2, ED A0 would start a surrogate, F4 90 lies past U+10FFFF, and leads F5 to F7 fail on c
      // <= 0xF4.
      valid = !(length == 2 && c < 0xC2) && !(c == 0xE0 && next < 0xA0) && !(c == 0xED && next >= 0xA0) &&
              !(c == 0xF0 && next < 0x90) && !(c == 0xF4 && next >= 0x90) && c <= 0xF4;
    }
    if (valid) {
      out.append(bytes, i, length);
      i += length;
    } else {
      // On failure only the lead byte is consumed, so the following bytes are examined again: C0
      // 80 becomes two replacement characters, one per byte, and a lone E2 at the end becomes one.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace

// Faults are tried in the order they were added; one matches when its method is "*" or equal to
// the request's and its regex matches the whole path. The copy is made before the count drops, so
// the caller sees remaining as it was before this use; a fault with count 3 fires on three
// matching requests and is then erased. Returning right after erase means the invalidated iterator
// is never used.
std::optional<Fault> TestControl::take(const std::string& method, const std::string& path) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (it->method != "*" && it->method != method) continue;
    if (!std::regex_match(path, it->path)) continue;
    Fault fault = *it;
    if (--it->remaining <= 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

void TestControl::record(const Request& request) {
  // Each log entry is a JSON object keyed by header name, so a header name sent twice keeps only
  // its last value.
  json::object headers;
  // Names as the client spelt them, so that tests can check the exact header; the token never leaves.
  for (const auto& [name, value] : request.raw_headers) {
    // The name is compared in lower case, so authorization in any spelling is hidden.
    headers[name] = toLower(name) == "authorization" ? "<redacted>" : value;
  }
  requests_.push_back(json::object{{"method", request.method},
                                   {"path", request.path},
                                   {"query", request.query},
                                   {"headers", std::move(headers)},
                                   {"body", utf8Text(request.body)},
                                   {"body_size", request.body.size()}});
  // The deque is oldest first, which lets the requests GET route take its newest entries from the
  // end.
  if (requests_.size() > kRequestLogSize) requests_.pop_front();
}

void TestControl::addRoutes(Router& router) {
  // Field errors noted by fields surface at check(), before the regex is compiled and before the
  // count and status checks run; count defaults to 1.
  router.add("POST", "/__standin/control/faults", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    Fault fault;
    fault.method = fields.optionalString("method").value_or("*");
    fault.pattern = fields.requiredString("path");
    fault.remaining = static_cast<int>(fields.optionalInt("count").value_or(1));
    const auto status = fields.optionalInt("status");
    const auto stall = fields.optionalInt("stall_ms");
    const auto drop = fields.optionalBool("drop");
    const auto drop_answer = fields.optionalBool("drop_answer");
    fields.check();
    try {
      fault.path = std::regex(fault.pattern, std::regex::ECMAScript);
    } catch (const std::regex_error&) {
      throw fieldError("path", "Not a valid regular expression.");
    }
    if (fault.remaining < 1) throw fieldError("count", "Must be at least 1.");
    // Only one kind is kept when several are given: drop wins over drop_answer, then stall_ms,
    // then status; giving none is an error.
    if (drop.value_or(false)) {
      fault.kind = Fault::Kind::kDrop;
    } else if (drop_answer.value_or(false)) {
      fault.kind = Fault::Kind::kDropAnswer;
    } else if (stall) {
      fault.kind = Fault::Kind::kStall;
      // A negative stall becomes no delay and anything above 600000 ms becomes 10 minutes.
      fault.stall_ms = std::clamp<std::int64_t>(*stall, 0, 600000);
    } else if (status) {
      if (*status < 100 || *status > 599) throw fieldError("status", "Must be an HTTP status.");
      fault.kind = Fault::Kind::kStatus;
      fault.status = static_cast<int>(*status);
      // body is copied as any JSON value straight from the request, not through fields, and stays
      // unset when absent.
      if (const auto* body = ctx.body().if_contains("body")) fault.body = *body;
    } else {
      throw nonFieldError("Give one of status, stall_ms, drop or drop_answer.");
    }
    // Ids start at 1 and grow with every fault added; clearing the faults does not reset them.
    fault.id = next_fault_id_++;
    faults_.push_back(fault);
    return Response::json(json::object{{"id", fault.id}});
  });
  router.add("DELETE", "/__standin/control/faults", Access::kLoopback, [this](RouteContext&) {
    faults_.clear();
    return Response::json(json::object{{"cleared", true}});
  });
  router.add("GET", "/__standin/control/requests", Access::kLoopback, [this](RouteContext& ctx) {
    std::size_t limit = requests_.size();
    // limit counts only when it is 1 to 8 digits, which also keeps stoul from overflowing;
    // anything else, such as -1 or 5x, is ignored and the whole log comes back. A value of 0 gives
    // an empty list.
    if (auto text = ctx.request.queryParam("limit");
        text && !text->empty() && text->size() < 9 &&
        std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
      limit = std::min<std::size_t>(limit, std::stoul(*text));
    }
    json::array list;
    // The list holds the newest limit entries, oldest first: with 2000 entries and limit 5,
    // entries 1996 to 2000.
    for (auto it = requests_.end() - static_cast<std::ptrdiff_t>(limit); it != requests_.end(); ++it) {
      list.push_back(*it);
    }
    return Response::json(list);
  });
  router.add("DELETE", "/__standin/control/requests", Access::kLoopback, [this](RouteContext&) {
    requests_.clear();
    return Response::json(json::object{{"cleared", true}});
  });
  router.add("POST", "/__standin/control/clock", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    // Read as optional so that its absence gets the required-field message; the value goes to
    // advanceClock as given and the answer shows the clock afterwards.
    const auto seconds = fields.optionalInt("advance_seconds");
    if (!seconds) fields.fail("advance_seconds", "This field is required.");
    fields.check();
    backend_.advanceClock(*seconds);
    return Response::json(json::object{{"now", backend_.now()}});
  });
  router.add("POST", "/__standin/control/config", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    auto& config = backend_.config();
    // Only the fields present are changed; the answer always lists all four current values, so a
    // body of {} just reports them.
    if (auto v = fields.optionalInt("access_lifetime_s")) config.access_lifetime_s = *v;
    if (auto v = fields.optionalInt("refresh_lifetime_s")) config.refresh_lifetime_s = *v;
    if (auto v = fields.optionalInt("code_lifetime_s")) config.code_lifetime_s = *v;
    if (auto v = fields.optionalString("server_version")) config.server_version = *v;
    fields.check();
    return Response::json(json::object{{"access_lifetime_s", config.access_lifetime_s},
                                       {"refresh_lifetime_s", config.refresh_lifetime_s},
                                       {"code_lifetime_s", config.code_lifetime_s},
                                       {"server_version", config.server_version}});
  });
  router.add("POST", "/__standin/control/users", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string username = fields.requiredString("username");
    // The e-mail is lowercased before the uniqueness check and creation, while the phone is kept
    // exactly as given.
    const std::string email = toLower(fields.optionalString("email").value_or(""));
    const std::string phone = fields.optionalString("phone").value_or("");
    const auto* profile = fields.raw("profile");
    fields.check();
    if (backend_.usernameTaken(username))
      throw fieldError("username", "A user with that username already exists.");
    if (backend_.userByEmail(email)) throw fieldError("email", "A user with that e-mail already exists.");
    if (backend_.userByPhone(phone)) throw fieldError("phone", "A user with that phone already exists.");
    const auto id = backend_.createUser(
        username, email, phone, profile && profile->is_object() ? profile->as_object() : json::object{});
    // The new user gets a session at once, and the 201 answer is that session's JSON form plus
    // user_id, session_id and username.
    const auto triple = backend_.openSession(id, "test_" + std::to_string(backend_.now()), "test-control",
                                             ctx.request.remote_address, false);
    json::object answer = triple.toJson();
    answer["user_id"] = id;
    answer["session_id"] = triple.session_id;
    answer["username"] = username;
    return Response::json(201, answer);
  });
  router.add("POST", "/__standin/control/access-codes", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string code = fields.requiredString("code");
    const auto uses = fields.optionalInt("uses").value_or(1);
    fields.check();
    // INSERT OR REPLACE means posting an existing code resets its uses_left to the new value
    // instead of adding to it; uses defaults to 1.
    backend_.db().exec("INSERT OR REPLACE INTO access_codes(code, uses_left) VALUES (?, ?)", {code, uses});
    return Response::json(201, json::object{{"code", code}, {"uses", uses}});
  });
  // Sends any text on a user's channel, so that client tests can drive their channel handlers.
  router.add("POST", "/__standin/control/publish", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string topic = fields.requiredString("topic");
    const std::string username = fields.requiredString("username");
    const auto* message = fields.raw("message");
    if (message == nullptr) fields.fail("message", "This field is required.");
    fields.check();
    const auto user = backend_.userByUsername(username);
    if (!user) throw fieldError("username", "No such user.");
    // A string message is sent as its bare text, so {"message": "hi"} sends hi; any other JSON
    // value is sent serialized. delivered is whatever publishToUser reports.
    const std::string text =
        message->is_string() ? std::string(message->as_string()) : json::serialize(*message);
    return Response::json(json::object{{"delivered", backend_.hub().publishToUser(topic, *user, text)}});
  });
  // A long timeline at once, for browser tests and benchmarks: `count` posts (at most 10,000) in a new public
  // blog of the user, one a second up to now, all tagged `tag`, which the user then follows. Post i (from 1)
  // carries the medium of the first rule of `media` [{type, url, poster?, every}] whose `every` divides i.
  router.add("POST", "/__standin/control/timeline-items", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string username = fields.requiredString("username");
    // The tag is lowercased before its length is checked.
    const std::string tag = toLower(fields.requiredString("tag"));
    const auto count = fields.optionalInt("count").value_or(0);
    if (count < 1 || count > 10000) fields.fail("count", "A number from 1 to 10000 is required.");
    if (tag.empty() || tag.size() > 64) fields.fail("tag", "A tag of 1 to 64 characters is required.");
    struct Rule {
      std::int64_t every;
      json::object medium;
    };
    std::vector<Rule> rules;
    if (const auto* media = fields.raw("media"); media != nullptr) {
      // A media value that is not a list is reported and then walked as an empty list; the first
      // bad rule is reported once and ends the walk.
      if (!media->is_array()) fields.fail("media", "A list is required.");
      for (const auto& m : media->is_array() ? media->as_array() : json::array{}) {
        const auto* o = m.if_object();
        const auto* every = o ? o->if_contains("every") : nullptr;
        const auto* type = o ? o->if_contains("type") : nullptr;
        const auto* url = o ? o->if_contains("url") : nullptr;
        if (!every || !every->is_int64() || every->as_int64() < 1 || !type || !type->is_string() || !url ||
            !url->is_string()) {
          fields.fail("media", "Each rule needs every (from 1), type and url.");
          break;
        }
        json::object medium{{"type", *type}, {"url", *url}};
        if (const auto* poster = o->if_contains("poster"); poster && poster->is_string())
          medium["poster"] = *poster;
        rules.push_back({every->as_int64(), std::move(medium)});
      }
    }
    fields.check();
    const auto user = backend_.userByUsername(username);
    if (!user) throw fieldError("username", "No such user.");
    auto& db = backend_.db();
    // The blog, every post, their tags and the follow are written in one transaction, committed
    // only after the loop.
    Database::Transaction transaction(db);
    const auto now = backend_.now();
    blogs::Blog blog;
    blog.name = "Timeline of " + username;
    blog.description = "Many posts at once";
    blog.creator_id = *user;
    // Times count back from now: with count 3 and now 1000 the blog is created at 997 and posts 1,
    // 2, 3 at 998, 999 and 1000, so the newest post sits at the current clock.
    blog.created_at = now - count;
    const auto blog_id = blogs::createBlog(backend_, blog);
    const auto tag_id = timelines::tagId(backend_, tag);
    for (std::int64_t i = 1; i <= count; ++i) {
      json::array media;
      // Only the first rule whose every divides i applies, because of the break: with rules every
      // 2 then every 3, post 6 gets the every-2 medium and post 3 the every-3 one; each copy gets
      // the id bulk-i.
      for (const auto& rule : rules) {
        if (i % rule.every != 0) continue;
        auto medium = rule.medium;
        medium["id"] = "bulk-" + std::to_string(i);
        media.push_back(std::move(medium));
        break;
      }
      blogs::Post post;
      post.blog_id = blog_id;
      post.author_id = *user;
      post.created_at = now - count + i;
      post.content = json::object{{"text", "Item " + std::to_string(i)}, {"media", std::move(media)}};
      const auto post_id = blogs::insertPost(backend_, post);
      db.exec("INSERT OR IGNORE INTO item_tags(kind, target_id, tag_id, added_at) VALUES ('post', ?, ?, ?)",
              {post_id, tag_id, now});
    }
    timelines::followTag(backend_, *user, tag);
    transaction.commit();
    return Response::json(201, json::object{{"blog_id", blog_id}, {"count", count}});
  });
  // Ends every live channel connection with a close frame, so that client tests can watch reconnection.
  router.add("POST", "/__standin/control/drop-channels", Access::kLoopback, [this](RouteContext&) {
    // Counted before closeAll, so closed reports how many connections were live.
    const auto live = backend_.hub().size();
    backend_.hub().closeAll();
    return Response::json(json::object{{"closed", live}});
  });
  router.add("GET", "/__standin/control/channels", Access::kLoopback, [this](RouteContext&) {
    return Response::json(backend_.hub().countByTopic());
  });
  router.add("POST", "/__standin/control/push", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    // external_id names the target user; title defaults to velmora and body to an empty text.
    const std::string username = fields.requiredString("external_id");
    const std::string title = fields.optionalString("title").value_or("velmora");
    const std::string body = fields.optionalString("body").value_or("");
    const auto* data = fields.raw("additionalData");
    if (data == nullptr || !data->is_object()) fields.fail("additionalData", "An object is required.");
    // Optional action buttons [{id, text}], passed on as given.
    json::array buttons;
    if (const auto* list = fields.raw("buttons"); list != nullptr) {
      // A value that is not a list, or one with more than 3 entries, is rejected.
      if (!list->is_array() || list->as_array().size() > 3) {
        fields.fail("buttons", "A list of at most 3 buttons is required.");
      } else {
        buttons = list->as_array();
      }
    }
    fields.check();
    backend_.push(username, title, body, data->as_object(), std::move(buttons));
    return Response::json(json::object{{"sent", true}});
  });
  // Plays the reviewer of digital-ID requests: sets the status (1 approved, 2 rejected) of the newest record.
  router.add("POST", "/__standin/control/digital-id", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string username = fields.requiredString("username");
    const auto status = fields.optionalInt("status");
    if (!status) fields.fail("status", "This field is required.");
    fields.check();
    const auto user = backend_.userByUsername(username);
    if (!user) throw fieldError("username", "No such user.");
    // Only the newest record by id is changed.
    auto row = backend_.db().queryOne(
        "SELECT id, record FROM digital_ids WHERE user_id = ? ORDER BY id DESC LIMIT 1", {*user});
    if (!row) throw notFound();
    json::value record = json::parse(row->text(1));
    // status is stored as the given integer without checking that it is 1 or 2; the whole stored
    // JSON is rewritten with it and returned.
    record.as_object()["status"] = *status;
    backend_.db().exec("UPDATE digital_ids SET record = ? WHERE id = ?",
                       {json::serialize(record), row->integer(0)});
    return Response::json(record);
  });
  // Plays the reviewer of specialist cards: sets the status (1 approved, 2 rejected) of a user's card.
  router.add("POST", "/__standin/control/specialist", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string username = fields.requiredString("username");
    const auto status = fields.optionalInt("status");
    if (!status) fields.fail("status", "This field is required.");
    fields.check();
    const auto user = backend_.userByUsername(username);
    if (!user) throw fieldError("username", "No such user.");
    // The card is looked up by user_id alone; specialist_status takes the given integer unchecked,
    // and the updated card is returned.
    auto row = backend_.db().queryOne("SELECT record FROM specialist_cards WHERE user_id = ?", {*user});
    if (!row) throw notFound();
    json::value card = json::parse(row->text(0));
    card.as_object()["specialist_status"] = *status;
    backend_.db().exec("UPDATE specialist_cards SET record = ? WHERE user_id = ?", {json::serialize(card), *user});
    return Response::json(card);
  });
  router.add("POST", "/__standin/control/notifications", Access::kLoopback, [this](RouteContext& ctx) {
    Fields fields(ctx.body());
    const std::string username = fields.requiredString("username");
    // record must be a JSON object and goes to addNotification as given; the answer is 201 with
    // the new id.
    const auto* record = fields.raw("record");
    if (record == nullptr || !record->is_object()) fields.fail("record", "An object is required.");
    fields.check();
    const auto user = backend_.userByUsername(username);
    if (!user) throw fieldError("username", "No such user.");
    const auto id = backend_.addNotification(*user, record->as_object());
    return Response::json(201, json::object{{"id", id}});
  });
}

void addMailboxRoutes(Router& router, Backend& backend) {
  router.add("GET", "/__standin/mailbox", Access::kLoopback, [&backend](RouteContext& ctx) {
    json::array list;
    // With a to parameter only entries for that address are listed, compared case-insensitively;
    // without it every entry is, in mailbox order.
    const auto to = ctx.request.queryParam("to");
    for (const auto& entry : backend.mailbox()) {
      if (to && toLower(*to) != toLower(entry.to)) continue;
      list.push_back(json::object{
          {"to", entry.to}, {"code", entry.code}, {"purpose", entry.purpose}, {"sent_at", entry.sent_at}});
    }
    return Response::json(list);
  });
}

}  // namespace velmora::standin
