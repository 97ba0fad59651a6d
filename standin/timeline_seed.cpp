// Demo tags: the demo users follow tags that many demo posts, comments, chat messages and public events
// carry, so a first sign-in lands on a full, mixed home timeline; ann_lee also has two named timelines.
#include <iostream>
#include <vector>

#include "standin/blog_model.h"
#include "standin/routes.h"
#include "standin/timeline_model.h"

namespace velmora::standin {

namespace {

std::vector<std::int64_t> ids(Backend& backend, std::string_view sql, std::initializer_list<DbArg> args) {
  // Collects the first column of every row as an integer, in row order.
  std::vector<std::int64_t> out;
  for (const auto& row : backend.db().query(sql, args)) out.push_back(row.integer(0));
  return out;
}

void tagPostsOfBlog(Backend& backend, const char* blog, std::initializer_list<const char*> tags) {
  // Only posts open to non-subscribers are tagged, and moments are skipped because postItem never
  // shows them.
  for (const auto post : ids(backend,
                             "SELECT p.id FROM posts p JOIN blogs b ON b.id = p.blog_id WHERE b.name = ? AND "
                             "p.only_for_subscribers = 0 AND p.is_moment = 0",
                             {blog})) {
    for (const char* tag : tags) {
      // The tag row is made first so that the INSERT ... SELECT that follows finds its id by name;
      // OR IGNORE on both lets an existing row stand.
      backend.db().exec("INSERT OR IGNORE INTO tags(name) VALUES (?)", {tag});
      backend.db().exec(
          "INSERT OR IGNORE INTO item_tags(kind, target_id, tag_id, added_at) SELECT 'post', ?, id, ? FROM "
          "tags "
          "WHERE name = ?",
          {post, backend.now(), tag});
    }
  }
}

void tagCommentsOfBlog(Backend& backend, const char* blog, const char* tag) {
  // Only comments of public blogs are tagged, and backend.now() stamps every link with the seeding
  // time.
  for (const auto comment :
       ids(backend,
           "SELECT c.id FROM comments c JOIN posts p ON p.id = c.post_id JOIN blogs b ON b.id "
           "= p.blog_id WHERE b.name = ? AND b.is_public = 1",
           {blog})) {
    backend.db().exec("INSERT OR IGNORE INTO tags(name) VALUES (?)", {tag});
    backend.db().exec(
        "INSERT OR IGNORE INTO item_tags(kind, target_id, tag_id, added_at) SELECT 'comment', ?, id, ? FROM "
        "tags "
        "WHERE name = ?",
        {comment, backend.now(), tag});
  }
}

// The messages of a public chat (its actions left out), tagged by their authors.
void tagMessagesOfChat(Backend& backend, const char* chat, const char* tag) {
  // Rows whose content contains the text "action" in quotes are left out, and each tag is credited
  // to the message's own author.
  for (const auto& row :
       backend.db().query("SELECT m.id, m.author_id FROM chat_messages m JOIN chats c ON c.id = m.chat_id "
                          "WHERE c.name = ? AND "
                          "c.is_public = 1 AND m.is_deleted = 0 AND m.content NOT LIKE '%\"action\"%'",
                          {chat})) {
    backend.db().exec("INSERT OR IGNORE INTO message_tags(message_id, user_id, tag) VALUES (?, ?, ?)",
                      {row.integer(0), row.integer(1), tag});
  }
}

}  // namespace

void seedDemoTimelines(Backend& backend) {
  const auto ann = backend.userByUsername("ann_lee");
  // The seed runs only when ann_lee exists and nobody follows any tag yet; a single follow row
  // anywhere skips the whole seed, so it does not run twice.
  if (!ann || backend.db().queryOne("SELECT 1 FROM tag_follows LIMIT 1")) return;
  tagPostsOfBlog(backend, "Harbour walks", {"harbour", "walks"});
  tagPostsOfBlog(backend, "Morning light", {"photography", "morning"});
  tagPostsOfBlog(backend, "Dmitri's workshop", {"woodworking"});
  tagCommentsOfBlog(backend, "Harbour walks", "harbour");
  tagCommentsOfBlog(backend, "Morning light", "morning");
  tagMessagesOfChat(backend, "velmora lobby", "velmora");
  tagMessagesOfChat(backend, "Book club", "books");
  tagMessagesOfChat(backend, "Spring meetup", "meetup");
  // Every public, undeleted event gets the tag meetup, credited to its creator.
  for (const auto event : ids(backend, "SELECT id FROM events WHERE is_public = 1 AND is_deleted = 0", {})) {
    backend.db().exec(
        "INSERT OR IGNORE INTO event_tags(event_id, tag, created_by, created_at) SELECT id, 'meetup', "
        "creator_id, ? "
        "FROM events WHERE id = ?",
        {backend.now(), event});
  }
  const std::pair<const char*, std::vector<const char*>> follows[] = {
      {"ann_lee", {"harbour", "photography", "morning", "books", "velmora", "meetup", "woodworking"}},
      {"bob_stone", {"books", "photography", "meetup"}},
      {"carla_diaz", {"harbour", "velmora"}},
      {"dmitri", {"woodworking", "harbour"}},
  };
  // Users missing from the database are skipped, and followTag creates any tag not already made
  // above.
  for (const auto& [name, tags] : follows) {
    const auto id = backend.userByUsername(name);
    if (!id) continue;
    for (const char* tag : tags) timelines::followTag(backend, *id, tag);
  }
  // ann was checked at the start, so the dereference holds here; tagId returns the existing ids,
  // or creates a tag whose blog was absent.
  timelines::createNamed(backend, *ann, "Outdoors",
                         {timelines::tagId(backend, "harbour"), timelines::tagId(backend, "walks"),
                          timelines::tagId(backend, "morning")});
  timelines::createNamed(backend, *ann, "Reading and talk",
                         {timelines::tagId(backend, "books"), timelines::tagId(backend, "velmora")});
  // The count in the message matches the seven names in ann_lee's follow list above.
  std::cout << "velmora-standin demo: tagged posts, comments, messages and events; ann_lee follows seven tags"
            << std::endl;
}

}  // namespace velmora::standin
