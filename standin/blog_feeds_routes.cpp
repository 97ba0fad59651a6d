// The moments of followed blogs and the user's feed categories ("/blogs/v1/feed/moments/",
// "/blogs/v1/blog-directory/"). A category is its owner's alone: anyone else gets 404 for it. Its blogs are
// blogs the owner follows; its feed lists only what the owner may read now, so a category never opens a
// private or paid blog he has left.
#include <algorithm>
#include <set>

#include "standin/blog_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;
using blogs::Blog;
using blogs::Post;

namespace {

// How long a moment is shown to the followers of its blog.
constexpr std::int64_t kMomentLifetime = 24 * 3600;

// Both tables are created only when missing, so running the schema again on an existing database
// changes nothing. A category's blogs are kept as rows keyed by (category, blog), and `position`
// records the order in which they were given.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS blog_directories ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL, name TEXT NOT NULL,"
    " avatar TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS blog_directory_blogs ("
    " directory_id INTEGER NOT NULL, blog_id INTEGER NOT NULL, position INTEGER NOT NULL,"
    " PRIMARY KEY(directory_id, blog_id))",
};

// Counts UTF-8 characters rather than bytes by skipping continuation bytes (those of the form
// 10xxxxxx). For example, "é" is the two bytes C3 A9; A9 & C0 is 0x80, so only C3 is counted and
// the length is 1.
std::size_t characters(const std::string& text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// One `blog_directories` row as read back from the database; its blogs are loaded separately by
// `blogsOf`.
struct Category {
  std::int64_t id = 0;
  std::string name;
  std::string avatar;
  std::int64_t created_at = 0;
};

// Returns the category's blogs in their stored `position` order. A blog id whose blog no longer
// exists is skipped, so the list can be shorter than the rows stored.
std::vector<Blog> blogsOf(Backend& backend, std::int64_t category) {
  std::vector<Blog> out;
  for (const auto& row : backend.db().query(
           "SELECT blog_id FROM blog_directory_blogs WHERE directory_id = ? ORDER BY position", {category})) {
    if (auto blog = blogs::findBlog(backend, row.integer(0))) out.push_back(std::move(*blog));
  }
  return out;
}

// The blogs in the record are filtered by `mayRead` at the time of the request. A private blog the
// owner has since left drops out of the answer even though its row stays in the category.
json::object categoryRecord(Backend& backend, const Category& category, std::int64_t user) {
  json::array list;
  for (const auto& blog : blogsOf(backend, category.id)) {
    if (blogs::mayRead(backend, blog, user)) list.push_back(blogs::blogRecord(backend, blog, user));
  }
  return json::object{{"id", category.id},
                      {"name", category.name},
                      {"avatar", category.avatar},
                      {"blogs", std::move(list)},
                      {"creation_datetime", isoTime(category.created_at)}};
}

// Returns the user's categories, newest first (highest id first). A non-empty `wanted` keeps only
// the categories whose lower-cased name contains it. `wanted` is therefore expected to be lower
// case already, as the search route makes it.
std::vector<Category> categoriesOf(Backend& backend, std::int64_t user, const std::string& wanted = {}) {
  std::vector<Category> out;
  for (const auto& row : backend.db().query(
           "SELECT id, name, avatar, created_at FROM blog_directories WHERE user_id = ? ORDER BY id DESC",
           {user})) {
    Category category{row.integer(0), row.text(1), row.text(2), row.integer(3)};
    if (!wanted.empty() && toLower(category.name).find(wanted) == std::string::npos) continue;
    out.push_back(std::move(category));
  }
  return out;
}

// The caller's own category, else 404 (another user's category is not revealed).
Category requireOwn(Backend& backend, std::int64_t id, std::int64_t user) {
  // Matching on both id and owner makes a category of another user look exactly like one that does
  // not exist.
  auto row = backend.db().queryOne(
      "SELECT id, name, avatar, created_at FROM blog_directories WHERE id = ? AND user_id = ?", {id, user});
  if (!row) throw notFound();
  return Category{row->integer(0), row->text(1), row->text(2), row->integer(3)};
}

// Accepts a positive JSON integer or a string of 1 to 18 decimal digits. Any other value gives
// nothing, which callers treat as an invalid id.
std::optional<std::int64_t> idOf(const json::value& value) {
  if (value.is_int64() && value.as_int64() > 0) return value.as_int64();
  // Unsigned values are taken only below 2^62, so the cast to a signed 64-bit id cannot wrap.
  if (value.is_uint64() && value.as_uint64() < (1ull << 62)) return static_cast<std::int64_t>(value.as_uint64());
  if (value.is_string()) {
    const std::string text(value.as_string());
    // At most 18 digits keeps the value below 10^18, well inside the signed 64-bit range, so
    // `std::stoll` cannot overflow. The digit check means `stoll` never sees signs or spaces.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
    return std::stoll(text);
  }
  return std::nullopt;
}

// `name`, `blogs_to_add` and `avatar` of a create (all required) or an update (each optional).
struct CategoryInput {
  std::optional<std::string> name;
  std::optional<std::vector<std::int64_t>> blogs;
  std::optional<std::string> avatar;
};

// With `create` set, `name` and `blogs_to_add` are required and `avatar` defaults to empty text.
// On update, only the fields present are returned set, and the caller changes just those.
// `fields.check()` runs after every field has been examined.
CategoryInput readInput(Backend& backend, const json::object& body, std::int64_t user, bool create) {
  Fields fields(body);
  CategoryInput input;
  input.name = fields.optionalString("name");
  if (input.name && (input.name->empty() || characters(*input.name) > 50))
    fields.fail("name", "Ensure this field has 1 to 50 characters.");
  if (create && !input.name) fields.fail("name", "This field is required.");
  input.avatar = fields.optionalString("avatar");
  // A missing avatar becomes "" on create, so the create route can dereference `avatar` without
  // checking it.
  if (create && !input.avatar) input.avatar = "";
  if (input.avatar && input.avatar->size() > 2048) fields.fail("avatar", "The link is too long.");
  // A `blogs_to_add` that is present always yields a list on `input.blogs`, even an invalid one.
  // Any failure noted here is raised by `fields.check()` before the list is used.
  if (const auto* raw = fields.raw("blogs_to_add"); raw != nullptr) {
    std::vector<std::int64_t> ids;
    if (!raw->is_array()) {
      fields.fail("blogs_to_add", "A list of blog ids is required.");
    } else {
      for (const auto& item : raw->as_array()) {
        const auto id = idOf(item);
        // An id that cannot be read and an id of a missing blog both end up in the same "Only
        // blogs you follow" failure as a blog the user does not follow. The loop stops at the
        // first such item.
        const auto blog = id ? blogs::findBlog(backend, *id) : std::nullopt;
        // Only blogs the user follows (his own included) go into his categories.
        if (!blog || !blogs::isFollower(backend, blog->id, user)) {
          fields.fail("blogs_to_add", "Only blogs you follow can be added.");
          break;
        }
        // Duplicates are dropped while keeping the order of first appearance. For example, [7, 3,
        // 7] gives [7, 3], stored at positions 0 and 1.
        if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
      }
      // These limits apply to the list after duplicates are removed: [5, 5] counts as one blog,
      // and an empty array fails.
      if (ids.empty()) fields.fail("blogs_to_add", "Choose at least one blog.");
      if (ids.size() > 500) fields.fail("blogs_to_add", "Too many blogs.");
    }
    // On update this list replaces the category's whole blog list (see `storeBlogs`); it is not
    // added to the existing one.
    input.blogs = std::move(ids);
  } else if (create) {
    fields.fail("blogs_to_add", "This field is required.");
  }
  // Nothing below this line runs when any field failed, so callers receive only validated input.
  fields.check();
  return input;
}

// Replaces the category's blog list as a whole: old rows are deleted first, then each id is
// inserted with positions 0, 1, 2 and so on in the given order. Callers wrap this in a transaction
// so the category is never left half-written.
void storeBlogs(Backend& backend, std::int64_t category, const std::vector<std::int64_t>& ids) {
  backend.db().exec("DELETE FROM blog_directory_blogs WHERE directory_id = ?", {category});
  std::int64_t position = 0;
  for (const auto id : ids) {
    backend.db().exec("INSERT INTO blog_directory_blogs(directory_id, blog_id, position) VALUES (?, ?, ?)",
                      {category, id, position++});
  }
}

// Collects posts (or, with `moments`, moments) from the given blogs and returns them newest first.
// A blog named twice, for example through two categories, is read only once. Blogs the user may
// not read and posts he may not see are skipped.
json::array postsOfBlogs(Backend& backend, const std::vector<Blog>& sources, std::int64_t user, bool moments) {
  std::vector<std::pair<std::int64_t, json::object>> entries;
  std::set<std::int64_t> seen;
  for (const auto& blog : sources) {
    // `seen.insert` returns false for a blog id already handled, which removes duplicate sources
    // before any query runs for them.
    if (!seen.insert(blog.id).second || !blogs::mayRead(backend, blog, user)) continue;
    for (const auto& post : blogs::postsOf(backend, blog.id)) {
      if (post.is_moment != moments || !blogs::maySeePost(backend, blog, post, user)) continue;
      // A moment is shown for 24 hours after it is created. For example, one created at 1000 is
      // dropped once `now()` passes 87400 (1000 + 86400).
      if (moments && post.created_at + kMomentLifetime < backend.now()) continue;
      entries.emplace_back(post.id, blogs::postRecord(backend, blog, post, user));
    }
  }
  // Post ids grow with each insert, so sorting by descending id puts the newest first across all
  // blogs together.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  json::array data;
  for (auto& entry : entries) data.push_back(std::move(entry.second));
  return data;
}

// Blogs the user currently follows (a `blog_members` row with `is_subscribed` = 1), in ascending
// blog id. Rows for blogs that no longer exist are skipped.
std::vector<Blog> followedBlogs(Backend& backend, std::int64_t user) {
  std::vector<Blog> out;
  for (const auto& row : backend.db().query(
           "SELECT blog_id FROM blog_members WHERE user_id = ? AND is_subscribed = 1 ORDER BY blog_id", {user})) {
    if (auto blog = blogs::findBlog(backend, row.integer(0))) out.push_back(std::move(*blog));
  }
  return out;
}

Response okDetail(std::string_view detail) { return Response::json(json::object{{"detail", detail}}); }

}  // namespace

// Safe to call repeatedly, because every statement is CREATE ... IF NOT EXISTS. Both the route
// setup and `createBlogDirectory` call it.
void ensureBlogDirectorySchema(Database& db) {
  for (const char* statement : kSchema) db.exec(statement);
}

// Inserts the category row and then its blog list, and returns the new id. It does not validate
// `blog_ids` and opens no transaction of its own; the create route validates first and commits
// around this call.
std::int64_t createBlogDirectory(Backend& backend, std::int64_t user, const std::string& name,
                                 const std::string& avatar, const std::vector<std::int64_t>& blog_ids) {
  ensureBlogDirectorySchema(backend.db());
  backend.db().exec("INSERT INTO blog_directories(user_id, name, avatar, created_at) VALUES (?, ?, ?, ?)",
                    {user, name, avatar, backend.now()});
  const auto id = backend.db().lastInsertId();
  storeBlogs(backend, id, blog_ids);
  return id;
}

// Every route is `kPrivate` and works only on the calling user's data. Each category is looked up
// through `requireOwn`, so an id that belongs to someone else gives 404.
void addBlogFeedRoutes(Router& router, Backend& backend) {
  ensureBlogDirectorySchema(backend.db());

  // Moments come from every followed blog, not from categories, and expired moments are left out
  // by `postsOfBlogs`.
  router.api("GET", "/blogs/v1/feed/moments/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(
        json::object{{"data", postsOfBlogs(backend, followedBlogs(backend, ctx.user().id), ctx.user().id, true)}});
  });

  router.api("GET", "/blogs/v1/blog-directory/list/", Access::kPrivate, [&backend](RouteContext& ctx) {
    json::array list;
    for (const auto& category : categoriesOf(backend, ctx.user().id))
      list.push_back(categoryRecord(backend, category, ctx.user().id));
    return Response::json(std::move(list));
  });
  router.api("GET", "/blogs/v1/blog-directory/search/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // The search term is lower-cased here because `categoriesOf` compares it against lower-cased
    // names.
    const auto wanted = toLower(ctx.request.queryParam("search_term").value_or(""));
    json::array list;
    // An empty or missing search term returns an empty list rather than every category.
    if (!wanted.empty()) {
      for (const auto& category : categoriesOf(backend, ctx.user().id, wanted))
        list.push_back(categoryRecord(backend, category, ctx.user().id));
    }
    return Response::json(std::move(list));
  });
  // Returns 404 both for a missing id and for another user's category, through `requireOwn`.
  router.api("GET", "/blogs/v1/blog-directory/<int:id>/", Access::kPrivate, [&backend](RouteContext& ctx) {
    return Response::json(
        categoryRecord(backend, requireOwn(backend, ctx.intParam("id"), ctx.user().id), ctx.user().id));
  });
  router.api("POST", "/blogs/v1/blog-directory/create/", Access::kPrivate, [&backend](RouteContext& ctx) {
    // Input is validated before the transaction opens, so a rejected request writes nothing.
    const auto input = readInput(backend, ctx.body(), ctx.user().id, true);
    Database::Transaction tx(backend.db());
    const auto id = createBlogDirectory(backend, ctx.user().id, *input.name, *input.avatar, *input.blogs);
    tx.commit();
    // The answer is read back after the commit, so it shows the stored category with its readable
    // blogs, answered with status 201.
    return Response::json(201, categoryRecord(backend, requireOwn(backend, id, ctx.user().id), ctx.user().id));
  });
  router.api("PATCH", "/blogs/v1/blog-directory/update/<int:id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto category = requireOwn(backend, ctx.intParam("id"), ctx.user().id);
               // Ownership is checked before the body, so a request for another user's category
               // gets 404 even when the body is also invalid.
               const auto input = readInput(backend, ctx.body(), ctx.user().id, false);
               Database::Transaction tx(backend.db());
               if (input.name)
                 backend.db().exec("UPDATE blog_directories SET name = ? WHERE id = ?", {*input.name, category.id});
               if (input.avatar)
                 backend.db().exec("UPDATE blog_directories SET avatar = ? WHERE id = ?",
                                   {*input.avatar, category.id});
               // Only a present `blogs_to_add` touches the blog list; an update with just a name
               // or avatar leaves the list as it was.
               if (input.blogs) storeBlogs(backend, category.id, *input.blogs);
               tx.commit();
               return Response::json(
                   categoryRecord(backend, requireOwn(backend, category.id, ctx.user().id), ctx.user().id));
             });
  router.api("DELETE", "/blogs/v1/blog-directory/remove/all/", Access::kPrivate, [&backend](RouteContext& ctx) {
    Database::Transaction tx(backend.db());
    // The blog rows are removed first because their subquery finds the user's categories through
    // `blog_directories`. Deleting the categories first would leave these rows orphaned.
    backend.db().exec(
        "DELETE FROM blog_directory_blogs WHERE directory_id IN (SELECT id FROM blog_directories WHERE user_id = ?)",
        {ctx.user().id});
    backend.db().exec("DELETE FROM blog_directories WHERE user_id = ?", {ctx.user().id});
    tx.commit();
    return okDetail("All feed categories removed.");
  });
  router.api("DELETE", "/blogs/v1/blog-directory/remove/<int:id>/", Access::kPrivate,
             [&backend](RouteContext& ctx) {
               const auto category = requireOwn(backend, ctx.intParam("id"), ctx.user().id);
               Database::Transaction tx(backend.db());
               backend.db().exec("DELETE FROM blog_directory_blogs WHERE directory_id = ?", {category.id});
               backend.db().exec("DELETE FROM blog_directories WHERE id = ?", {category.id});
               tx.commit();
               return okDetail("Feed category removed.");
             });
  router.api("POST", "/blogs/v1/blog-directory/feed/", Access::kPrivate, [&backend](RouteContext& ctx) {
    const auto* raw = ctx.body().if_contains("blog_directories");
    // Between 1 and 100 category ids are accepted; an empty list, a non-array or a missing field
    // is refused with the same message.
    if (raw == nullptr || !raw->is_array() || raw->as_array().empty() || raw->as_array().size() > 100)
      throw fieldError("blog_directories", "A list of feed category ids is required.");
    std::vector<Blog> sources;
    for (const auto& item : raw->as_array()) {
      const auto id = idOf(item);
      if (!id) throw fieldError("blog_directories", "A list of feed category ids is required.");
      // Each id must name one of the caller's own categories, otherwise the whole request ends in
      // 404. Blogs that several categories share are merged later by `postsOfBlogs`.
      for (auto& blog : blogsOf(backend, requireOwn(backend, *id, ctx.user().id).id))
        sources.push_back(std::move(blog));
    }
    return Response::json(json::object{{"data", postsOfBlogs(backend, sources, ctx.user().id, false)}});
  });
}

}  // namespace velmora::standin
