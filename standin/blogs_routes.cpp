// "/blogs/": blog records, creation, editing and deletion, following, paid subscriptions, safe mode,
// participants, the blog lists and their searches, the feeds; and the blog kind of "/invites/".
#include <algorithm>
#include <cmath>

#include "standin/blocking.h"
#include "standin/blog_model.h"
#include "standin/channels.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;
using blogs::Blog;
using blogs::Post;

namespace {

// A 200 JSON reply whose only field is "detail".
Response ok(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

// The lowercased "search_term", or "" when it is absent; matches never accepts "", so a search
// without a term returns nothing.
std::string term(const RouteContext& ctx) {
  return toLower(ctx.request.queryParam("search_term").value_or(""));
}

// Only the exact value "1" counts as true; an absent parameter reads as "0".
bool flag(const RouteContext& ctx, std::string_view name) {
  return ctx.request.queryParam(name).value_or("0") == "1";
}

// Characters, not bytes: limits count what the user typed in any script.
std::size_t characters(const std::string& text) {
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx); "é" is the bytes 0xC3 0xA9
  // and counts as 1, so "café" counts 4 while taking 5 bytes.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// wanted must already be lowercase, as term gives it, since only text is lowered here; a substring
// anywhere in the text matches.
bool matches(const std::string& text, const std::string& wanted) {
  return !wanted.empty() && toLower(text).find(wanted) != std::string::npos;
}

// Records keep the order of the list, each one built for the viewer.
json::array recordsOf(Backend& backend, const std::vector<Blog>& list, std::int64_t viewer) {
  json::array out;
  for (const auto& blog : list) out.push_back(blogs::blogRecord(backend, blog, viewer));
  return out;
}

// Loads every blog and keeps those the predicate accepts, in the order allBlogs returns them.
std::vector<Blog> blogsWhere(Backend& backend, const std::function<bool(const Blog&)>& keep) {
  std::vector<Blog> out;
  for (auto& blog : blogs::allBlogs(backend)) {
    if (keep(blog)) out.push_back(std::move(blog));
  }
  return out;
}

std::vector<Blog> myBlogs(Backend& backend, std::int64_t user) {
  return blogsWhere(backend, [user](const Blog& b) { return b.creator_id == user; });
}

std::vector<Blog> followedBlogs(Backend& backend, std::int64_t user) {
  // Asks isFollower once for each blog, so the cost grows with the total number of blogs.
  return blogsWhere(backend, [&](const Blog& b) { return blogs::isFollower(backend, b.id, user); });
}

// A post's text for searching: only readable content can match; envelopes never do.
std::string postText(const Post& post) {
  // Content that is not an object, or a "text" that is missing or not a string, gives "", which
  // never matches a search.
  if (!post.content.is_object()) return {};
  const auto* text = post.content.as_object().if_contains("text");
  return text && text->is_string() ? std::string(text->as_string()) : std::string();
}

// Posts as the server orders them: newest first, or by one of the three flags.
json::array feedOf(Backend& backend, const std::vector<Blog>& sources, std::int64_t viewer,
                   const std::string& wanted, bool search, bool oldest_first, bool most_liked,
                   bool most_commented) {
  // The Post is kept for its id, which decides the default order; the record is kept for the
  // counts the other two orders use.
  struct Entry {
    Post post;
    json::object record;
  };
  std::vector<Entry> entries;
  for (const auto& blog : sources) {
    for (auto& post : blogs::postsOf(backend, blog.id)) {
      // Moments and posts the viewer may not see are dropped before any record is built.
      if (post.is_moment || !blogs::maySeePost(backend, blog, post, viewer)) continue;
      // With search set, an empty term drops every post.
      if (search && !matches(postText(post), wanted)) continue;
      auto record = blogs::postRecord(backend, blog, post, viewer);
      entries.push_back(Entry{std::move(post), std::move(record)});
    }
  }
  auto number = [](const json::object& r, const char* name) { return r.at(name).to_number<std::int64_t>(); };
  // most_liked wins over most_commented, which wins over oldest_first; because the sort is stable,
  // ties keep the order of collection, blog by blog and then in postsOf order.
  std::stable_sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
    if (most_liked) return number(a.record, "reactions_num") > number(b.record, "reactions_num");
    if (most_commented) return number(a.record, "comments_num") > number(b.record, "comments_num");
    // The order is by post id, not by created_at; the seed inserts the oldest posts first, so both
    // orders agree there.
    if (oldest_first) return a.post.id < b.post.id;
    return a.post.id > b.post.id;
  });
  json::array data;
  for (auto& entry : entries) data.push_back(std::move(entry.record));
  return data;
}

// An absent or null price is no error and gives nullopt; otherwise it must be a finite number
// above 0 and at most 10000, so 0, -1 or "5" fail and 10000 passes.
std::optional<double> priceOf(Fields& fields, const json::object& body) {
  const auto* price = body.if_contains("monthly_price");
  if (price == nullptr || price->is_null()) return std::nullopt;
  if (!price->is_number() || !std::isfinite(price->to_number<double>()) || price->to_number<double>() <= 0 ||
      price->to_number<double>() > 10000) {
    fields.fail("monthly_price", "A positive price is required.");
    return std::nullopt;
  }
  return price->to_number<double>();
}

// With required set (creation), both fields must be present and non-empty. On update a name that
// is sent still may not be empty, while an empty description is accepted. The limits are 50 and
// 500 characters as counted by characters().
void checkNameAndDescription(Fields& fields, const std::optional<std::string>& name,
                             const std::optional<std::string>& description, bool required) {
  if (required && (!name || name->empty())) fields.fail("blog_name", "This field may not be blank.");
  if (name && (name->empty() || characters(*name) > 50))
    fields.fail("blog_name", "Ensure this field has no more than 50 characters.");
  if (required && (!description || description->empty()))
    fields.fail("blog_description", "This field may not be blank.");
  if (description && characters(*description) > 500)
    fields.fail("blog_description", "Ensure this field has no more than 500 characters.");
}

void addBlogRoutes(Router& router, Backend& backend) {
  // The plain path and "info/" share one handler, which returns the blog record built for the
  // caller.
  for (const char* suffix : {"", "info/"}) {
    router.api("GET", std::string("/blogs/v1/blog/<int:blog_id>/") + suffix, Access::kPrivate,
               [&backend](RouteContext& ctx) {
                 const Blog blog = blogs::requireVisible(backend, ctx.intParam("blog_id"), ctx.user().id);
                 return Response::json(blogs::blogRecord(backend, blog, ctx.user().id));
               });
  }
  router.api("POST", "/blogs/v1/blog/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Fields fields(ctx.body());
    Blog blog;
    auto name = fields.optionalString("blog_name");
    auto description = fields.optionalString("blog_description");
    checkNameAndDescription(fields, name, description, true);
    // Defaults: no avatar, public, not paid.
    blog.avatar = fields.optionalString("blog_avatar").value_or("");
    blog.is_public = fields.optionalBool("is_public").value_or(true);
    blog.is_paid = fields.optionalBool("is_paid").value_or(false);
    // The price is checked even when is_paid is false, so a bad price fails any creation.
    blog.monthly_price = priceOf(fields, ctx.body());
    // Private and paid exclude each other.
    if (!blog.is_public && blog.is_paid) fields.fail("is_paid", "A private blog cannot be paid.");
    const auto* keys = fields.raw("participants_keys");
    // A private blog needs a keys object that covers the creator's own username, so the creator
    // can read what they post.
    if (!blog.is_public && (keys == nullptr || !keys->is_object() ||
                            !blogs::coversUser(backend, keys->as_object(), ctx.user().username))) {
      fields.fail("participants_keys", "A private blog needs the creator's wrapped key.");
    }
    // The dereferences of name and description below rely on check having rejected a request where
    // either was missing.
    fields.check();
    blog.name = *name;
    blog.description = *description;
    blog.creator_id = ctx.user().id;
    // The blog row and its keys are written in one transaction, which is committed only after both
    // succeed.
    Database::Transaction tx(backend.db());
    const auto id = blogs::createBlog(backend, blog);
    // keys is not null here, because a private blog without a keys object has already failed
    // validation.
    if (!blog.is_public) blogs::storeBlogKeys(backend, id, keys->as_object());
    tx.commit();
    return Response::json(201, json::object{{"blog_id", id}});
  });
  router.api("PATCH", "/blogs/v1/blog/<int:blog_id>/update/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               // Only the creator may update; fields that are not sent keep their stored values,
               // and all three columns are written back.
               Blog blog = blogs::requireCreator(backend, ctx.intParam("blog_id"), ctx.user().id);
               Fields fields(ctx.body());
               auto name = fields.optionalString("blog_name");
               auto description = fields.optionalString("blog_description");
               auto avatar = fields.optionalString("blog_avatar");
               checkNameAndDescription(fields, name, description, false);
               fields.check();
               if (name) blog.name = *name;
               if (description) blog.description = *description;
               if (avatar) blog.avatar = *avatar;
               backend.db().exec("UPDATE blogs SET name = ?, description = ?, avatar = ? WHERE id = ?",
                                 {blog.name, blog.description, blog.avatar, blog.id});
               return Response::json(blogs::blogRecord(backend, blog, ctx.user().id));
             });
  router.api("DELETE", "/blogs/v1/blog/<int:blog_id>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireCreator(backend, ctx.intParam("blog_id"), ctx.user().id);
               // Follower ids are read before the delete, so their feed counters can still be
               // refreshed after the blog's rows are gone.
               const auto followers = blogs::followerIds(backend, blog.id);
               blogs::deleteBlog(backend, blog);
               for (const auto follower : followers) blogs::refreshFeedCounters(backend, follower);
               return ok("Blog deleted.");
             });
  router.api("POST", "/blogs/v1/blog/<int:blog_id>/follow/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Blog blog = blogs::requireVisible(backend, ctx.intParam("blog_id"), ctx.user().id);
    // A private blog is joined by accepting its invitation, which brings the wrapped key.
    if (!blog.is_public && !blogs::mayRead(backend, blog, ctx.user().id))
      throw detailError(403, "A private blog is joined by invitation.");
    // A visible public blog, or a private one the caller may already read, is followed directly.
    blogs::follow(backend, blog.id, ctx.user().id);
    return Response::json(blogs::blogRecord(backend, blog, ctx.user().id));
  });
  router.api("DELETE", "/blogs/v1/blog/<int:blog_id>/unfollow/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireVisible(backend, ctx.intParam("blog_id"), ctx.user().id);
               // The creator always stays a follower of their own blog.
               if (blog.creator_id == ctx.user().id)
                 throw detailError(400, "The creator cannot unfollow his own blog.");
               blogs::unfollow(backend, blog, ctx.user().id);
               // The caller's feed counters are refreshed, since this blog's posts leave their
               // feed.
               blogs::refreshFeedCounters(backend, ctx.user().id);
               return Response::json(blogs::blogRecord(backend, blog, ctx.user().id));
             });
  // The purchase of a monthly subscription: the stand-in takes any payment method and grants 30 days.
  router.api("POST", "/blogs/v1/blog/<int:blog_id>/paid-subscription/buy/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
               // The blog must be readable and paid; the price itself is not checked here.
               if (!blog.is_paid) throw detailError(400, "This blog offers no paid subscription.");
               Fields fields(ctx.body());
               const auto method = fields.optionalString("payment_method").value_or("");
               // Only "card" and "wallet" are accepted; an absent method becomes "" and fails.
               if (method != "card" && method != "wallet")
                 fields.fail("payment_method", "Choose \"card\" or \"wallet\".");
               fields.check();
               // Buying also follows the blog, so the buyer gets its feed.
               blogs::follow(backend, blog.id, ctx.user().id);
               // A repeated purchase restarts the period from now; it does not add to the time
               // left.
               blogs::setPaidUntil(backend, blog.id, ctx.user().id,
                                   backend.now() + blogs::kPaidPeriodSeconds);
               return Response::json(blogs::blogRecord(backend, blog, ctx.user().id));
             });
  router.api("DELETE", "/blogs/v1/blog/<int:blog_id>/paid-subscription/cancel/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
               // Cancelling sets the end to 0 at once, and it succeeds even when nothing had been
               // bought.
               blogs::setPaidUntil(backend, blog.id, ctx.user().id, 0);
               return Response::json(blogs::blogRecord(backend, blog, ctx.user().id));
             });
  // Two GET routes that change state: "approve/" shows the blog for the caller and
  // "approve/remove/" hides it.
  for (const bool show : {true, false}) {
    router.api("GET", std::string("/blogs/v1/blog/<int:blog_id>/approve/") + (show ? "" : "remove/"),
               Access::kPrivate, [&backend, show](RouteContext& ctx) {
                 const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
                 blogs::setSafeMode(backend, blog.id, ctx.user().id, show);
                 return ok(show ? "Shown in safe mode." : "Hidden in safe mode.");
               });
  }
  // The participants are the blog's followers; fullname is the first name, plus a space and the
  // last name when that is non-empty, so "Ann" and "Lee" give "Ann Lee".
  router.api("GET", "/blogs/v1/blog/<int:blog_id>/participants/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
               json::array list;
               for (const auto id : blogs::followerIds(backend, blog.id)) {
                 const auto account = backend.accountRecord(id);
                 std::string fullname = std::string(account.at("first_name").as_string());
                 if (const auto& last = account.at("last_name").as_string(); !last.empty())
                   fullname += " " + std::string(last);
                 list.push_back(json::object{
                     {"user", account.at("username")},
                     {"user_data", json::object{{"fullname", fullname}, {"avatar", account.at("avatar")}}},
                     {"is_paid", blogs::hasPaidSubscription(backend, blog.id, id)}});
               }
               return Response::json(list);
             });
  router.api("DELETE", "/blogs/v1/blog/<int:blog_id>/participant/<username>/delete/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireCreator(backend, ctx.intParam("blog_id"), ctx.user().id);
               const auto user = backend.userByUsername(percentDecode(ctx.param("username"), false));
               // An unknown user and a user who does not follow both get 404, so the reply does
               // not show whether the name exists.
               if (!user || !blogs::isFollower(backend, blog.id, *user)) throw notFound();
               // This check runs after the follower check, so removing the creator answers 400,
               // not 404.
               if (*user == blog.creator_id) throw detailError(400, "The creator cannot be removed.");
               blogs::unfollow(backend, blog, *user);
               blogs::refreshFeedCounters(backend, *user);
               return ok("Participant removed.");
             });
}

void addListRoutes(Router& router, Backend& backend) {
  router.api("GET", "/blogs/v1/my-blogs/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto list = myBlogs(backend, ctx.user().id);
    // "count" is the size of the full list; this list is not paged.
    return Response::json(json::object{{"data", recordsOf(backend, list, ctx.user().id)},
                                       {"count", static_cast<std::int64_t>(list.size())}});
  });
  router.api("GET", "/blogs/v1/my-blogs/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto wanted = term(ctx);
    auto list = myBlogs(backend, ctx.user().id);
    // A blog stays if its name or description contains the term; an empty term empties the list.
    std::erase_if(list,
                  [&](const Blog& b) { return !matches(b.name, wanted) && !matches(b.description, wanted); });
    return Response::json(json::object{{"data", recordsOf(backend, list, ctx.user().id)}});
  });
  router.api("GET", "/blogs/v1/following-list/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(
        json::object{{"data", recordsOf(backend, followedBlogs(backend, ctx.user().id), ctx.user().id)}});
  });
  router.api("GET", "/blogs/v1/following-list/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto wanted = term(ctx);
    auto list = followedBlogs(backend, ctx.user().id);
    std::erase_if(list,
                  [&](const Blog& b) { return !matches(b.name, wanted) && !matches(b.description, wanted); });
    // oldest_first only reverses allBlogs order; the other sort flags are ignored here.
    if (flag(ctx, "oldest_first")) std::reverse(list.begin(), list.end());
    return Response::json(json::object{{"data", recordsOf(backend, list, ctx.user().id)}});
  });
  router.api("GET", "/blogs/v1/public/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Every public blog, followed or not; private blogs are never listed here.
    const auto list = blogsWhere(backend, [](const Blog& b) { return b.is_public; });
    return Response::json(json::object{{"data", recordsOf(backend, list, ctx.user().id)}});
  });
  router.api("GET", "/blogs/v1/public/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto wanted = term(ctx);
    const auto list = blogsWhere(backend, [&](const Blog& b) {
      return b.is_public && (matches(b.name, wanted) || matches(b.description, wanted));
    });
    return Response::json(json::object{{"data", recordsOf(backend, list, ctx.user().id)}});
  });
  router.api("GET", "/blogs/v1/all-available-blogs/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // The caller's own blogs as a bare array, not wrapped in "data".
    return Response::json(recordsOf(backend, myBlogs(backend, ctx.user().id), ctx.user().id));
  });
  router.api(
      "GET", "/blogs/v1/all-available-blogs-for-comments/", Access::kPrivate, [&backend](RouteContext& ctx) {
        // The followed blogs, also as a bare array.
        return Response::json(recordsOf(backend, followedBlogs(backend, ctx.user().id), ctx.user().id));
      });
  router.api("GET", "/blogs/v1/blog/<int:blog_id>/all-available-posts/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
               // A reader who may not comment gets an empty array instead of an error.
               if (!blogs::mayComment(backend, blog, ctx.user().id)) return Response::json(json::array{});
               return Response::json(feedOf(backend, {blog}, ctx.user().id, "", false, false, false, false));
             });
}

void addFeedRoutes(Router& router, Backend& backend) {
  router.api("GET", "/blogs/v1/blog/<int:blog_id>/feed/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
    return Response::json(
        json::object{{"data", feedOf(backend, {blog}, ctx.user().id, "", false, false, false, false)}});
  });
  router.api("GET", "/blogs/v1/blog/<int:blog_id>/feed/search/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireReadable(backend, ctx.intParam("blog_id"), ctx.user().id);
               // Only the search routes pass the sort flags; the plain feeds are always newest
               // first.
               return Response::json(json::object{
                   {"data", feedOf(backend, {blog}, ctx.user().id, term(ctx), true, flag(ctx, "oldest_first"),
                                   flag(ctx, "most_liked"), flag(ctx, "most_commented"))}});
             });
  router.api("GET", "/blogs/v1/following-list/feed/", Access::kPrivate, [&backend](RouteContext& ctx) {
    auto data =
        feedOf(backend, followedBlogs(backend, ctx.user().id), ctx.user().id, "", false, false, false, false);
    // The feed is marked seen only after it has been built, so the counters cover what was just
    // returned.
    blogs::markFeedSeen(backend, ctx.user().id);
    return Response::json(json::object{{"data", std::move(data)}});
  });
  router.api("GET", "/blogs/v1/following-list/feed/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(json::object{
        {"data", feedOf(backend, followedBlogs(backend, ctx.user().id), ctx.user().id, term(ctx), true,
                        flag(ctx, "oldest_first"), flag(ctx, "most_liked"), flag(ctx, "most_commented"))}});
  });
}

// The blog kind of the invitations API, shaped like the chat kind: the creator invites in batches (a private
// blog with every invitee's wrapped key), the invitee accepts or rejects.
void addInviteRoutes(Router& router, Backend& backend) {
  router.api("POST", "/invites/v1/blog/<int:blog_id>/send/batch/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireCreator(backend, ctx.intParam("blog_id"), ctx.user().id);
               Fields fields(ctx.body());
               // Up to 500 usernames per batch.
               const auto participants = fields.requiredStringList("participants");
               const auto* keys = fields.raw("participants_keys");
               if (!blog.is_public && (keys == nullptr || !keys->is_object()))
                 fields.fail("participants_keys", "A private blog needs the participants' keys.");
               if (participants.size() > 500) fields.fail("participants", "Too many participants.");
               fields.check();
               std::vector<std::int64_t> users;
               // Every name is resolved before anything is written: an unknown user or a missing
               // key throws and the whole batch sends nothing; a duplicated name is invited once.
               for (const auto& name : participants) {
                 const auto id = backend.userByUsername(name);
                 if (!id) throw fieldError("participants", "User " + name + " does not exist.");
                 if (!blog.is_public && !blogs::coversUser(backend, keys->as_object(), name))
                   throw fieldError("participants_keys", "The key of " + name + " is missing.");
                 if (std::find(users.begin(), users.end(), *id) == users.end()) users.push_back(*id);
               }
               std::vector<std::pair<std::int64_t, std::int64_t>> sent;
               {
                 Database::Transaction tx(backend.db());
                 if (!blog.is_public) blogs::storeBlogKeys(backend, blog.id, keys->as_object());
                 for (const auto user : users) {
                   // The sender, existing followers and users who block the sender are skipped.
                   if (user == ctx.user().id || blogs::isFollower(backend, blog.id, user)) continue;
                   // Someone who blocked the sender gets no invitation from them.
                   if (blocking::blocks(backend, user, ctx.user().id)) continue;
                   // exec returning 0 means no row was inserted, and that user is then not
                   // notified again.
                   if (backend.db().exec("INSERT OR IGNORE INTO blog_invites(blog_id, user_id, sender_id, "
                                         "created_at) VALUES (?, ?, ?, ?)",
                                         {blog.id, user, ctx.user().id, backend.now()}) == 0)
                     continue;
                   // lastInsertId is read right after its insert, so each pair holds the new
                   // invite's id.
                   sent.emplace_back(user, backend.db().lastInsertId());
                 }
                 tx.commit();
               }
               // Notifications and pushes go out only after the commit, and only to users who got
               // a new invite row.
               for (const auto& [user, invite_id] : sent) {
                 backend.addNotification(
                     user, json::object{{"blog_invite", json::object{{"invite_id", invite_id},
                                                                     {"blog_id", blog.id},
                                                                     {"is_public", blog.is_public},
                                                                     {"blog_avatar", blog.avatar}}}});
                 backend.push(backend.usernameOf(user), "Invitation to blog",
                              "@" + ctx.user().username + " invites you to a blog",
                              json::object{{"notificationType", "new_invite_blog"},
                                           {"blog_id", std::to_string(blog.id)},
                                           {"sender", ctx.user().username}},
                              json::array{json::object{{"id", "blog_invite_accept"}, {"text", "Accept"}},
                                          json::object{{"id", "blog_invite_decline"}, {"text", "Decline"}}});
               }
               return Response::json(201, json::object{{"detail", "Invitations sent."}});
             });
  router.api("GET", "/invites/v1/blog/<int:blog_id>/sent/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Lists every invite row of the blog, in id order, with the invitee's account data.
    const Blog blog = blogs::requireCreator(backend, ctx.intParam("blog_id"), ctx.user().id);
    json::array list;
    for (const auto& row : backend.db().query(
             "SELECT id, user_id FROM blog_invites WHERE blog_id = ? ORDER BY id", {blog.id})) {
      const auto account = backend.accountRecord(row.integer(1));
      std::string fullname = std::string(account.at("first_name").as_string());
      if (const auto& last = account.at("last_name").as_string(); !last.empty())
        fullname += " " + std::string(last);
      list.push_back(json::object{
          {"invite_id", row.integer(0)},
          {"user", account.at("username")},
          {"user_data", json::object{{"avatar", account.at("avatar")}, {"fullname", fullname}}}});
    }
    return Response::json(list);
  });
  router.api("DELETE", "/invites/v1/blog/<int:blog_id>/cancel/<int:invite_id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const Blog blog = blogs::requireCreator(backend, ctx.intParam("blog_id"), ctx.user().id);
               // The invite must belong to this blog; an invite id from another blog gives 404.
               auto row =
                   backend.db().queryOne("SELECT user_id FROM blog_invites WHERE id = ? AND blog_id = ?",
                                         {ctx.intParam("invite_id"), blog.id});
               if (!row) throw notFound();
               backend.db().exec("DELETE FROM blog_invites WHERE id = ?", {ctx.intParam("invite_id")});
               // The withdrawn invitee keeps no copy of a private blog's key.
               if (!blog.is_public) blogs::unfollow(backend, blog, row->integer(0));
               return ok("Invitation withdrawn.");
             });
  for (const bool accept : {true, false}) {
    router.api("GET", std::string("/invites/v1/blog/<int:invite_id>/") + (accept ? "accept/" : "reject/"),
               Access::kPrivate, [&backend, accept](RouteContext& ctx) {
                 // The invite must be addressed to the caller; anyone else gets 404.
                 auto row =
                     backend.db().queryOne("SELECT blog_id FROM blog_invites WHERE id = ? AND user_id = ?",
                                           {ctx.intParam("invite_id"), ctx.user().id});
                 if (!row) throw notFound();
                 const auto blog = blogs::requireBlog(backend, row->integer(0));
                 if (accept) {
                   // Accepting follows the blog but keeps the invite row, which is deleted only on
                   // reject.
                   blogs::follow(backend, blog.id, ctx.user().id);
                 } else {
                   backend.db().exec("DELETE FROM blog_invites WHERE id = ?", {ctx.intParam("invite_id")});
                   if (!blog.is_public) blogs::unfollow(backend, blog, ctx.user().id);
                 }
                 // The caller's feed counters are refreshed both after accepting and after
                 // rejecting.
                 blogs::refreshFeedCounters(backend, ctx.user().id);
                 return Response::json(
                     json::object{{"detail", accept ? "Invitation accepted." : "Invitation rejected."},
                                  {"blog_id", std::to_string(blog.id)}});
               });
  }
}

}  // namespace

void addBlogsRoutes(Router& router, Backend& backend) {
  // The schema is created before any route is registered, so no handler runs without the tables.
  blogs::ensureSchema(backend.db());
  addBlogRoutes(router, backend);
  addListRoutes(router, backend);
  addFeedRoutes(router, backend);
  addInviteRoutes(router, backend);
}

}  // namespace velmora::standin
