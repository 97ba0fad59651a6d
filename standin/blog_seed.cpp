// Demo blogs: something to read, follow and answer as soon as a demo user signs in.
#include <filesystem>
#include <iostream>

#include "standin/blog_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;
namespace fs = std::filesystem;
using blogs::Blog;

namespace {

// The fixture text is compiled into the binary from an included file; only seedPrivateBlog reads
// it, and it uses the "participants_keys", "posts" and "comments" sections by key.
constexpr const char* kPrivateBlogFixture =
#include "standin/demo_private_blog.inc"
    ;

// Resolves a username to its id by dereferencing the lookup, so the user must exist; seedDemoBlogs
// returns before any seeding unless its four demo users do.
std::int64_t user(Backend& backend, const char* username) { return *backend.userByUsername(username); }

// Bundles what storeMediaFile needs, so each demo post can turn a bundled file name into a stored
// link with one call; base is put in front of every stored name.
struct Media {
  Backend& backend;
  fs::path data_dir;
  std::string base;  // "http://test-api.localhost:<port>/api-sfs/files/"

  // The stored link of a demo file, or "" when the demo media are not next to this build.
  std::string link(const char* file, std::int64_t owner) {
    // The bundled files are looked up under a directory fixed at build time, not under data_dir.
    const fs::path source = fs::path(VELMORA_STANDIN_DEMO_MEDIA) / file;
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path report false instead of throwing;
    // the post is then still seeded, with an empty url.
    if (!fs::is_regular_file(source, ec)) return {};
    // The name that storeMediaFile returns for this owner is appended to base, and the result is
    // the link saved in the post content.
    return base + storeMediaFile(backend, data_dir, source, owner);
  }
};

// Each call draws a new randomHex id, so two entries with the same url still get different ids;
// poster stays empty unless it is given, as it is for the video entry.
json::object item(const std::string& url, const char* type, const std::string& poster = "") {
  return json::object{{"url", url}, {"id", randomHex(8)}, {"type", type}, {"poster", poster}};
}

// Inserts one post and returns its id; minutes_ago becomes seconds before now, so 1500 minutes
// gives created_at = now - 90000.
std::int64_t post(Backend& backend, std::int64_t blog_id, std::int64_t author, std::int64_t minutes_ago,
                  json::object content, bool only_for_subscribers = false) {
  blogs::Post p;
  p.blog_id = blog_id;
  p.author_id = author;
  p.created_at = backend.now() - minutes_ago * 60;
  p.content = std::move(content);
  p.only_for_subscribers = only_for_subscribers;
  // A varied but repeatable view count between 3 and 39; for 1500 minutes it is 1500 % 37 = 20,
  // plus 3, which gives 23.
  p.views_count = minutes_ago % 37 + 3;
  return blogs::insertPost(backend, p);
}

// Like post, but the author is given by username and content may be any JSON value, so fixture
// comments are passed on unchanged.
std::int64_t comment(Backend& backend, std::int64_t post_id, const char* author, std::int64_t minutes_ago,
                     json::value content) {
  blogs::Comment c;
  c.post_id = post_id;
  c.author_id = user(backend, author);
  c.created_at = backend.now() - minutes_ago * 60;
  c.content = std::move(content);
  return blogs::insertComment(backend, c);
}

// Post content with a "text" field and a "media" array, which stays empty for posts without media.
json::object text(const char* words, json::array media = {}) {
  return json::object{{"text", words}, {"media", std::move(media)}};
}

// Builds an unsaved Blog whose id is left unset; callers store the id that createBlog returns.
// days_ago = 60 gives created_at = now - 5184000.
Blog blogOf(Backend& backend, const char* creator, const char* name, const char* description, bool is_public,
            std::int64_t days_ago) {
  Blog blog;
  blog.name = name;
  blog.description = description;
  blog.creator_id = user(backend, creator);
  blog.is_public = is_public;
  blog.created_at = backend.now() - days_ago * 24 * 3600;
  return blog;
}

// Creates "Flat notes" only when both users have device keys and the fixture's keys cover both of
// them; otherwise it returns without a word and the public demo blogs stay as seeded.
void seedPrivateBlog(Backend& backend) {
  const json::object fixture = json::parse(kPrivateBlogFixture).as_object();
  // The fixture wraps the key for the device keys the demo secure chat gave these two users.
  for (const char* name : {"ann_lee", "bob_stone"}) {
    // Returns at the first of the two users who has no device_keys row.
    if (!backend.db().queryOne("SELECT 1 FROM device_keys WHERE user_id = ?", {user(backend, name)})) return;
  }
  const auto& keys = fixture.at("participants_keys").as_object();
  // Both usernames must also be covered by the fixture's keys before anything is written.
  if (!blogs::coversUser(backend, keys, "ann_lee") || !blogs::coversUser(backend, keys, "bob_stone")) return;
  Blog blog = blogOf(backend, "ann_lee", "Flat notes", "Private notes about our flat", false, 20);
  blog.id = blogs::createBlog(backend, blog);
  // The keys are stored under the new blog id, then bob_stone follows, so the blog has its creator
  // and one member.
  blogs::storeBlogKeys(backend, blog.id, keys);
  blogs::follow(backend, blog.id, user(backend, "bob_stone"));
  // Post ids are kept in fixture order, because fixture comments refer to their post by a
  // zero-based index into this list.
  std::vector<std::int64_t> posts;
  for (const auto& entry : fixture.at("posts").as_array()) {
    posts.push_back(post(backend, blog.id, blog.creator_id, entry.at("minutes_ago").to_number<std::int64_t>(),
                         entry.at("content").as_object()));
  }
  for (const auto& entry : fixture.at("comments").as_array()) {
    // posts.at throws std::out_of_range for an index past the fixture's posts; the author is
    // copied into a std::string so that c_str stays valid for the call.
    comment(backend, posts.at(entry.at("post").to_number<std::size_t>()),
            std::string(entry.at("author").as_string()).c_str(),
            entry.at("minutes_ago").to_number<std::int64_t>(), entry.at("content"));
  }
}

}  // namespace

// Seeds once: it returns if any demo user is missing or if the blogs table already has a row, so a
// restart on existing data adds nothing twice.
void seedDemoBlogs(Backend& backend, std::uint16_t port, const std::filesystem::path& data_dir) {
  for (const char* name : {"ann_lee", "bob_stone", "carla_diaz", "dmitri"}) {
    if (!backend.userByUsername(name)) return;
  }
  if (backend.db().queryOne("SELECT 1 FROM blogs LIMIT 1")) return;
  Media media{backend, data_dir, "http://test-api.localhost:" + std::to_string(port) + "/api-sfs/files/"};
  const auto ann = user(backend, "ann_lee");
  const auto bob = user(backend, "bob_stone");
  const auto carla = user(backend, "carla_diaz");
  const auto dmitri = user(backend, "dmitri");

  // Bob's harbour blog: a picture, a video, a sound and plain words, with comments and reactions.
  Blog harbour = blogOf(backend, "bob_stone", "Harbour walks",
                        "Evening walks along the old harbour, in pictures", true, 60);
  // The id from createBlog must be stored before any post, follow or tag refers to harbour.id.
  harbour.id = blogs::createBlog(backend, harbour);
  const auto picture = post(backend, harbour.id, bob, 1500,
                            text("The harbour at dusk, seen from the lighthouse.",
                                 json::array{item(media.link("harbour.jpg", bob), "image")}));
  // The video entry also gets a poster link as its fourth field, which item leaves empty for the
  // image and the sound.
  const auto clip =
      post(backend, harbour.id, bob, 900,
           text("A ball bouncing on the pier (the test pattern of my new camera).",
                json::array{item(media.link("clip.webm", bob), "video", media.link("poster.jpg", bob))}));
  const auto tune =
      post(backend, harbour.id, bob, 400,
           text("The fog horn, recorded at six.", json::array{item(media.link("tune.mp3", bob), "audio")}));
  post(backend, harbour.id, bob, 60, text("Tomorrow: the fish market at sunrise. Who is coming?"));
  for (const auto follower : {ann, carla, dmitri}) blogs::follow(backend, harbour.id, follower);
  // The first comment's id is kept so the next comment can quote it.
  const auto first = comment(backend, picture, "ann_lee", 1400, json::object{{"text", "Beautiful light!"}});
  // The reply points at the quoted comment by id and repeats its text inside a "quote" object,
  // next to an extra "user" object.
  comment(backend, picture, "dmitri", 1300,
          json::object{
              {"text", "Agreed, the colours are great."},
              {"quote", json::object{{"id", first}, {"text", "Beautiful light!"}}},
              {"user",
               json::object{{"username", "@ann_lee"}, {"fullname", "@ann_lee Ann Lee"}, {"avatar", ""}}}});
  comment(backend, clip, "carla_diaz", 800, json::object{{"text", "@bob_stone, what camera is it?"}});
  // Each call sets one user's reaction on one post, and no user reacts twice to the same post
  // here.
  blogs::setReaction(backend, "post", picture, ann, 10);
  blogs::setReaction(backend, "post", picture, carla, 1);
  blogs::setReaction(backend, "post", picture, dmitri, 11);
  blogs::setReaction(backend, "post", clip, ann, 2);
  blogs::setReaction(backend, "post", tune, dmitri, 3);
  // Tags are attached to the picture post only.
  blogs::addTag(backend, "post", picture, "harbour");
  blogs::addTag(backend, "post", picture, "photography");

  // Carla's gallery blog.
  Blog light =
      blogOf(backend, "carla_diaz", "Morning light", "Sunrises and forests, one picture a day", true, 45);
  light.id = blogs::createBlog(backend, light);
  post(backend, light.id, carla, 2000,
       text("Two mornings in one post.", json::array{item(media.link("sunrise.jpg", carla), "image"),
                                                     item(media.link("forest.jpg", carla), "image")}));
  const auto quiet = post(backend, light.id, carla, 120, text("No picture today, just a quiet morning."));
  for (const auto follower : {ann, bob}) blogs::follow(backend, light.id, follower);
  comment(backend, quiet, "bob_stone", 100, json::object{{"text", "Those are the best ones."}});
  blogs::setReaction(backend, "post", quiet, bob, 9);

  // Dmitri's paid blog: one post for everyone, one for subscribers.
  Blog workshop = blogOf(backend, "dmitri", "Dmitri's workshop",
                         "Woodworking projects; subscribers get the full plans", true, 30);
  // The paid flag and the price are set before createBlog, so they are saved with the blog row.
  workshop.is_paid = true;
  workshop.monthly_price = 4.99;
  workshop.id = blogs::createBlog(backend, workshop);
  post(backend, workshop.id, dmitri, 700,
       text("This month: a small oak stool. The plans are for subscribers."));
  // The last argument marks this post as only for subscribers; the post before it is open to every
  // reader.
  post(backend, workshop.id, dmitri, 650,
       text("Plans: four legs of 40 cm, a seat of 30 x 30 cm, wedged tenons."), true);
  blogs::follow(backend, workshop.id, ann);

  // Moments: short clips of the last hours, shown to the followers of their blogs for a day.
  const auto moment = [&](std::int64_t blog_id, std::int64_t author, std::int64_t minutes_ago, const char* words) {
    // Builds the Post by hand instead of calling post(): here "media" is a single link string
    // rather than an array, and views_count keeps the Post default.
    blogs::Post p;
    p.blog_id = blog_id;
    p.author_id = author;
    p.created_at = backend.now() - minutes_ago * 60;
    p.content = json::object{{"media", media.link("clip.webm", author)},
                             {"text", words},
                             {"poster", media.link("poster.jpg", author)}};
    // is_moment keeps these posts out of the feeds, since feedOf in the routes skips moments.
    p.is_moment = true;
    return blogs::insertPost(backend, p);
  };
  // The pier moment's id is kept so that ann_lee can react to it below.
  const auto pier = moment(harbour.id, bob, 45, "The pier right now: calm water, one brave swimmer.");
  moment(light.id, carla, 20, "Mist over the forest, ten seconds of it.");
  blogs::setReaction(backend, "post", pier, ann, 10);

  // Ann's feed categories.
  createBlogDirectory(backend, ann, "Pictures", "", {harbour.id, light.id});
  // The second category holds only the paid blog, which ann_lee follows.
  createBlogDirectory(backend, ann, "Makers", "", {workshop.id});

  // The private blog is seeded last, after the public ones, and it may add nothing.
  seedPrivateBlog(backend);
  // The summary is printed after seedPrivateBlog returns, whatever that call did.
  std::cout
      << "velmora-standin demo: blogs \"Harbour walks\", \"Morning light\", \"Dmitri's workshop\" (paid) and "
         "the private \"Flat notes\" of ann_lee and bob_stone, two moments, ann_lee's feed categories"
      << std::endl;
}

}  // namespace velmora::standin
