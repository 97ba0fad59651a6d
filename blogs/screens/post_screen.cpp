/*
 * The post page's view model loads one blog, one post, the reaction catalogue, the post's comments
 * and the last read comment, cache first and then server. When the blog's key is on the device it
 * opens encrypted content with it, and it keeps the comments live over a realtime channel. open()
 * is the spine. start() runs it with from_server false, which also does the one-time steps:
 * counting the view, clearing notifications, opening the channel and applying the entry link.
 * "refresh" and channel actions rerun it with true. blog_, key_, post_, comments_ and composer_
 * are shared by every step, and each change is published as state and written back to the store.
 * act() routes view actions to the composer, the comment menu verbs, PostActions and finally the
 * base ViewModel.
 */
#include "blogs/screens/post_screen.h"

#include <algorithm>
#include <boost/json.hpp>

#include "blogs/blog_actions.h"
#include "blogs/blog_cache.h"
#include "blogs/posts_api.h"
#include "blogs/rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/percent_encode.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"
#include "e2ee/encrypted_content.h"
#include "realtime/channel.h"
#include "realtime/openers.h"
#include "reports/report_dialog.h"

namespace velmora::blogs {

namespace json = boost::json;
using core::Task;

namespace {

// Prefix of this page's translation keys; PostActions gets the same group.
constexpr const char* kGroup = "post.post.";
// Delay in milliseconds of the second, settled scroll to a linked comment.
constexpr int kScrollAgain = 500;

// For example key("actions_for_the_comment") gives "post.post.actions_for_the_comment".
std::string key(std::string_view name) { return std::string(kGroup) + std::string(name); }

// Must be called inside a catch block, because it inspects std::current_exception(). It logs and
// returns true only for server failures. Every caller rethrows when it returns false, so only
// server failures are swallowed and everything else still propagates.
bool failedOnServer(core::Context& ctx, const std::exception& e, std::string_view what) {
  if (!core::isServerFailure(std::current_exception())) return false;
  ctx.log(json::object{{"error", e.what()}}, what);
  return true;
}

}  // namespace

// The builder starts with an empty own username; open() sets the real one on it and on the actions
// before any row is built.
PostScreen::PostScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                       core::ClientContext& cc, BlogScreenDeps deps, const core::ScreenArgs& args)
    : ViewModel(std::move(ex), publisher, kBlogPostRoute),
      cc_(cc),
      deps_(std::move(deps)),
      args_(args),
      builder_(cc.context, deps_.dates, "") {
  // Empty ids are kept as they are; open() then returns at once and nothing is loaded.
  blog_id_.value = idMember(args.params, "blog_id");
  post_id_.value = idMember(args.params, "post_id");
  // The hooks let PostActions work on this page's single post. find matches only the current post
  // id, and changed replaces post_, republishes it and writes the cache in the background.
  // other_reactions updates a comment's reactions in both the raw json and the parsed count, so
  // the cached record and the published row agree. A comment that is no longer in the list is
  // ignored.
  PostActions::Hooks hooks{
      .find = [this](const std::string& id) -> const PostRecord* {
        return post_ && post_->post_id.value == id ? &*post_ : nullptr;
      },
      .changed =
          [this](const PostRecord& updated) {
            post_ = updated;
            publishPost();
            run(cachePost(), "caching the post failed");
          },
      .blog = [this]() -> const BlogRecord* { return blog_ ? &*blog_ : nullptr; },
      .other_reactions =
          [this](const ReactionsChange& change) {
            const auto* found = comments_.find(change.item.comment.value);
            if (found == nullptr) return;
            CommentRecord updated = *found;
            updated.json["reactions"] = change.reactions;
            updated.json["reactions_num"] = change.reactions_num;
            updated.reactions_num = change.reactions_num;
            comments_.upsert(updated);
            publishComment(updated);
            run(cacheComments(), "caching the comments failed");
          },
  };
  actions_ = std::make_unique<PostActions>(dialogHost(), std::move(hooks), PostPlace::kPostPage, kGroup, "");
}

PostScreen::~PostScreen() = default;

// Dialog state goes into this screen's state and dialog work runs as this screen's tasks, under
// its cancellation signal.
DialogHost PostScreen::dialogHost() {
  return DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view name, json::value value) { setState(name, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  };
}

void PostScreen::start() {
  // Every member the view reads is set to null first, so it sees defined keys before the
  // background open() finishes.
  for (const char* name : {"blog", "post", "history", "scroll", "forward", "reactions", "tags", "share"})
    setState(name, nullptr);
  setState("loaded", false);
  setState("comments_count", 0);
  publishComposer();
  run(open(false), "opening the post failed");
}

// After each co_await, the alive check stops the work once the screen has ended, so a closed page
// never writes state or cache.
Task<void> PostScreen::open(bool from_server) {
  const auto alive = signal().watch();
  if (blog_id_.value.empty() || post_id_.value.empty()) co_return;
  if (!from_server) {
    // The own username and the preview setting are read only on the first open; a refresh keeps
    // them.
    const json::value username = co_await cc_.context.store.read("stored_account_username");
    if (alive.aborted()) co_return;
    username_ = username.is_string() ? std::string(username.as_string()) : std::string();
    builder_.setOwnUsername(username_);
    actions_->setOwnUsername(username_);
    const json::value preview = co_await cc_.context.store.read("stored_settings_enable_preview");
    if (alive.aborted()) co_return;
    // Previews default to on when the setting is missing or not a bool.
    previews_ = !preview.is_bool() || preview.as_bool();
  }
  // The blog loads first because key_ comes from it, and loadPost and loadComments need key_ to
  // open encrypted content.
  co_await loadBlog(from_server);
  if (alive.aborted()) co_return;
  co_await loadPost(from_server);
  if (alive.aborted()) co_return;
  // A server failure of the reaction catalogue is logged and the page goes on without it.
  try {
    co_await reactionCatalogueCached(cc_.context, signal(), postKey(blog_id_, post_id_, "reactions"),
                                     from_server);
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the reaction catalogue failed")) throw;
  }
  if (alive.aborted()) co_return;
  co_await loadComments(from_server);
  if (alive.aborted()) co_return;
  co_await loadLastRead();
  if (alive.aborted()) co_return;
  setState("loaded", true);
  // A refresh stops here; only the first open sets loaded_ and does the one-time steps below.
  if (from_server) co_return;
  loaded_ = true;
  co_await countView();
  if (alive.aborted()) co_return;
  co_await clearNotifications();
  if (alive.aborted()) co_return;
  co_await openChannel();
  if (alive.aborted()) co_return;
  applyEntry();
}

// A logged server failure or an empty answer leaves the previous blog_ in place.
Task<void> PostScreen::loadBlog(bool from_server) {
  const auto alive = signal().watch();
  std::optional<BlogRecord> blog;
  try {
    blog = co_await cachedOrFetchedBlog(cc_.context, blog_id_, from_server, signal());
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the blog failed")) throw;
  }
  if (alive.aborted() || !blog) co_return;
  blog_ = std::move(blog);
  // The blog key is fetched at most once per screen, and only for a blog that has one.
  if (!key_ && blog_->hasKey()) {
    key_ = co_await blogKeyOf(cc_.context, *blog_);
    if (alive.aborted()) co_return;
  }
  setState("blog", json::object{{"id", blog_->blog_id.value},
                                {"name", blog_->blog_name},
                                {"avatar", builder_.avatarOrDefault(blog_->blog_avatar)},
                                {"link", blogLink(blog_->blog_id)},
                                {"public", blog_->is_public}});
  // The composer depends on blog_ and key_ (follow_first, blocked), so it is republished with the
  // blog.
  publishComposer();
}

// A cached record that fails to parse (invalid_argument) is dropped and the post is fetched from
// the server instead.
Task<void> PostScreen::loadPost(bool from_server) {
  const auto alive = signal().watch();
  const std::string cache_key = postKey(blog_id_, post_id_, "info");
  std::optional<PostRecord> post;
  if (!from_server) {
    const json::value cached = co_await cc_.context.store.read(cache_key);
    if (alive.aborted()) co_return;
    if (cached.is_object()) {
      try {
        post = PostRecord::fromJson(cached);
      } catch (const std::invalid_argument&) {
      }
    }
  }
  if (!post) {
    try {
      post = co_await getPost(cc_.context, blog_id_, post_id_, signal());
    } catch (const std::exception& e) {
      if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the post failed")) throw;
    }
    if (alive.aborted() || !post) co_return;
  }
  // openPosts works on a vector, so the single post is moved into a one-element vector, opened
  // there and moved back.
  if (key_ && post->isEncrypted()) {
    std::vector<PostRecord> one{std::move(*post)};
    openPosts(one, *key_);
    post = std::move(one.front());
  }
  post_ = std::move(post);
  publishPost();
  // The cache is rewritten after every load, so a record fetched from the server or newly opened
  // with the key replaces the stored one.
  co_await cachePost();
}

// Without a loaded post nothing is written.
Task<void> PostScreen::cachePost() {
  if (!post_) co_return;
  json::value record = post_->json;
  co_await cc_.context.store.write(postKey(blog_id_, post_id_, "info"), std::move(record));
}

Task<void> PostScreen::loadComments(bool from_server) {
  const auto alive = signal().watch();
  const std::string cache_key = postKey(blog_id_, post_id_, "comments");
  std::optional<std::vector<CommentRecord>> comments;
  if (!from_server) {
    // No cached comments, or from_server, leads to the server fetch below.
    comments = co_await cachedComments(cc_.context, cache_key);
    if (alive.aborted()) co_return;
  }
  if (!comments) {
    try {
      comments = co_await postComments(cc_.context, blog_id_, post_id_, signal());
    } catch (const std::exception& e) {
      if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the comments failed")) throw;
    }
    if (alive.aborted() || !comments) co_return;
  }
  // A cached list kept while this device had no key opens now too.
  const bool sealed =
      std::any_of(comments->begin(), comments->end(), [](const CommentRecord& c) { return c.isEncrypted(); });
  // Opening runs only when a key is present and at least one comment is still encrypted.
  if (key_ && sealed) {
    comments = co_await openCommentsOffLoop(cc_.context, std::move(*comments), *key_);
    if (alive.aborted()) co_return;
  }
  // The whole list is replaced and republished at once, and then written back to the cache.
  comments_ = CommentList(std::move(*comments));
  publishComments();
  co_await cacheComments();
}

// The full comment list is rewritten each time, never a single entry.
Task<void> PostScreen::cacheComments() {
  json::value list = toJsonArray(comments_.comments());
  co_await cc_.context.store.write(postKey(blog_id_, post_id_, "comments"), std::move(list));
}

Task<void> PostScreen::loadLastRead() {
  const auto alive = signal().watch();
  std::optional<std::string> last;
  try {
    // The last read comment id comes from the server only; there is no cached copy.
    last = co_await lastReadComment(cc_.context, post_id_, signal());
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the last read comment failed")) throw;
  }
  if (alive.aborted() || !last) co_return;
  // The seen tracker starts from the last read id; markSeen later asks it whether a comment
  // advances the marker.
  seen_.start(*last, comments_.comments());
  // The page jumps to the last read comment only on the first open. It does not when a linked
  // fragment takes precedence, when the id is empty, or when that comment is not in the list.
  if (!loaded_ && args_.fragment.empty() && !last->empty() && comments_.find(*last)) scrollTo(*last, 0);
}

// Unlike the loaders, this checks signal().aborted() directly after the failure instead of a watch
// taken before the call.
Task<void> PostScreen::countView() {
  try {
    co_await countPostView(cc_.context, post_id_, signal());
  } catch (const std::exception& e) {
    if (signal().aborted() || !failedOnServer(cc_.context, e, "counting the view failed")) throw;
  }
}

Task<void> PostScreen::clearNotifications() {
  try {
    co_await clearCommentNotifications(cc_.context, post_id_, signal());
  } catch (const std::exception& e) {
    if (signal().aborted() || !failedOnServer(cc_.context, e, "clearing the comment notifications failed"))
      throw;
  }
}

// The handler holds only a weak pointer, so the channel does not keep an ended screen alive.
// Frames for an ended or destroyed screen are dropped.
Task<void> PostScreen::openChannel() {
  std::weak_ptr<ViewModel> weak = weak_from_this();
  // Only message events are handled; every other event type is ignored.
  auto handler = realtime::syncHandler([weak](const realtime::ChannelEvent& event) {
    if (event.type != realtime::ChannelEventType::kMessage) return;
    if (auto self = std::static_pointer_cast<PostScreen>(weak.lock()); self && !self->ended())
      self->onFrame(event.text);
  });
  try {
    auto channel = co_await realtime::mainSocket(cc_.context, "comments", std::move(handler), signal());
    if (signal().aborted()) co_return;
    channel_ = std::move(channel);
  } catch (const std::exception& e) {
    // Cancellation propagates. Any other failure is logged, and the page stays usable without live
    // comment updates.
    if (core::detail::isCancellation(std::current_exception())) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "opening the comments channel failed");
  }
}

// Unparsable text, a non-object frame or a frame without "content" is ignored, and the
// authentication acknowledgement is skipped before parsing.
void PostScreen::onFrame(const std::string& text) {
  if (text == realtime::kAuthenticationSuccessful) return;
  boost::system::error_code ec;
  auto frame = json::parse(text, ec);
  if (ec || !frame.is_object() || !frame.as_object().contains("content")) return;
  auto& f = frame.as_object();
  // With a key, the content is decrypted in place, before its action is read.
  if (key_) f["content"] = e2ee::decryptContent(f["content"], *key_, &cc_.context.log);
  const auto& content = f["content"];
  const std::string action = content.is_object() ? textMember(content.as_object(), "action") : std::string();
  const std::string frame_post = idMember(f, "post");
  // A deleted post sends the user to the blog's page. A frame that names no post counts as this
  // one.
  if (action == "deleted post") {
    if (frame_post.empty() || frame_post == post_id_.value) {
      cc_.app.navigate(blogLink(blog_id_), true);
    }
    return;
  }
  // Any other action reloads the page from the server, unless the frame names a different post.
  if (!action.empty()) {
    if (!frame_post.empty() && frame_post != post_id_.value) return;
    run(open(true), "reloading the post failed");
    return;
  }
  // A plain comment frame must name this post; a frame without a post id is dropped here.
  if (frame_post != post_id_.value) return;
  CommentRecord comment;
  try {
    comment = CommentRecord::fromJson(frame);
  } catch (const std::invalid_argument& e) {
    cc_.context.log(json::object{{"error", e.what()}}, "an unusable comment frame was left out");
    return;
  }
  // A new comment shifts the order of later rows, so the whole list is republished; an updated one
  // republishes only its own row.
  const bool inserted = comments_.upsert(comment);
  if (inserted) {
    publishComments();
  } else {
    publishComment(comment);
  }
  run(cacheComments(), "caching the comments failed");
}

void PostScreen::applyEntry() {
  if (!args_.fragment.empty()) {
    // The linked comment goes to the centre at once and again, smoothly, once the page has settled.
    scrollTo(args_.fragment, 0);
    scrollTo(args_.fragment, kScrollAgain);
  }
  const auto reply = textMember(args_.query, "reply");
  // A "reply" query opens a reply only for followers, who are the only ones allowed to comment.
  if (!reply.empty() && follower()) startReply(reply);
}

// Subscribers and the blog's creator count as followers; without a loaded blog nobody does.
bool PostScreen::follower() const { return blog_ && (blog_->is_subscribed || blog_->is_creator); }
bool PostScreen::blogIsPublic() const { return blog_ && blog_->is_public; }

// Throws ChatKeyUnavailable when no blog is loaded. send and saveEdit catch that case and log it,
// and the typed text is kept.
json::value PostScreen::sealed(json::value content) const {
  if (!blog_) throw e2ee::ChatKeyUnavailable();
  return sealFor(*blog_, key_, std::move(content));
}

// Always returns a value. When there is no key or the comment is not encrypted, it is returned
// unchanged, and decryption errors are not logged here.
std::optional<CommentRecord> PostScreen::openedComment(CommentRecord comment) const {
  if (key_ && comment.isEncrypted())
    comment.setContent(e2ee::decryptContent(comment.content(), *key_, nullptr));
  return comment;
}

// seq grows on every call, so the view can tell two scrolls to the same target apart.
void PostScreen::scrollTo(std::string target, int delay_ms) {
  setState("scroll", json::object{{"seq", ++scroll_seq_}, {"to", std::move(target)}, {"delay", delay_ms}});
}

// ---------------------------------------------------------------------------------------------------------
// Publishing

void PostScreen::publishPost() {
  if (!post_) return;
  setState("post", builder_.postRow(*post_));
}

// Each row carries its index as "order"; the whole "comments" list is reset and the count is
// published with it.
void PostScreen::publishComments() {
  json::array rows;
  std::size_t order = 0;
  for (const auto& c : comments_.comments()) {
    auto row = builder_.commentRow(c, previews_);
    row["order"] = order++;
    rows.push_back(std::move(row));
  }
  listReset("comments", std::move(rows));
  setState("comments_count", static_cast<std::int64_t>(comments_.size()));
}

// order is the comment's index in the list; a comment that is not found gets the list's size.
void PostScreen::publishComment(const CommentRecord& comment) {
  std::size_t order = 0;
  for (const auto& c : comments_.comments()) {
    if (c.comment_id == comment.comment_id) break;
    ++order;
  }
  auto row = builder_.commentRow(comment, previews_);
  row["order"] = order;
  listUpsert("comments", json::array{std::move(row)});
}

void PostScreen::publishComposer() {
  // Posting is blocked when the blog needs a key that this device does not have.
  const bool missing_key = blog_ && needsKey(*blog_) && !key_;
  json::value quote = nullptr;
  if (composer_.quote) quote = json::object{{"username", composer_.quote->author}};
  setState("composer",
           json::object{{"text", composer_.text},
                        {"revision", composer_.revision},
                        {"mode", composer_.editing ? "edit" : "new"},
                        {"quote", std::move(quote)},
                        {"follow_first", blog_ && !follower()},
                        {"blocked", missing_key ? json::value("blog.blog.no_key_for_this_private_blog")
                                                : json::value(nullptr)},
                        {"busy", composer_.busy}});
}

// ---------------------------------------------------------------------------------------------------------
// Writing

Task<void> PostScreen::send() {
  const auto alive = signal().watch();
  // The busy flag keeps a second send from starting while one is in flight. Nothing happens
  // without a loaded blog or for non-followers.
  if (composer_.busy || !blog_ || !follower()) co_return;
  if (commentIsEmpty(composer_.text)) {
    cc_.app.toast(key("your_comment_cannot_be_empty"), 5000);
    co_return;
  }
  // While editing, send saves the edit instead of creating a new comment.
  if (composer_.editing) {
    co_await saveEdit();
    co_return;
  }
  json::object content{{"text", composer_.text}};
  if (composer_.quote) {
    content["quote"] =
        json::object{{"id", composer_.quote->comment_id.value}, {"text", composer_.quote->text()}};
    content["user"] = composer_.quote_user;
  }
  // busy is published before the request, so the view can disable the composer while it waits.
  composer_.busy = true;
  publishComposer();
  std::optional<CommentRecord> created;
  try {
    json::value body = sealed(std::move(content));
    created = co_await createComment(cc_.context, blog_id_, post_id_, std::move(body), signal());
  } catch (const e2ee::ChatKeyUnavailable& e) {
    cc_.context.log(json::object{{"error", e.what()}},
                    "a comment was kept: the blog key is not on this device");
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "sending the comment failed")) throw;
  }
  if (alive.aborted()) co_return;
  composer_.busy = false;
  // A missing key, a logged server failure or an empty answer all leave the composer as it was,
  // with busy cleared.
  if (!created) {
    // What was typed stays in the box.
    publishComposer();
    co_return;
  }
  // The created comment is opened with the key before it is stored, so the list holds readable
  // content.
  comments_.upsert(*openedComment(std::move(*created)));
  publishComments();
  composer_.text.clear();
  composer_.quote.reset();
  composer_.quote_user = {};
  // Bumping the revision tells the view to replace its own text with the now empty composer text.
  ++composer_.revision;
  publishComposer();
  co_await cacheComments();
}

Task<void> PostScreen::saveEdit() {
  const auto alive = signal().watch();
  // A copy of the edited comment is taken, because composer_ is reset further down.
  const CommentRecord old = *composer_.editing;
  json::object content{{"text", composer_.text}};
  // An edit with a quote also sends the quoted comment_id, which a new comment does not.
  if (composer_.quote) {
    content["user"] = composer_.quote_user;
    content["comment_id"] = composer_.quote->comment_id.value;
    content["quote"] =
        json::object{{"id", composer_.quote->comment_id.value}, {"text", composer_.quote->text()}};
  }
  composer_.busy = true;
  publishComposer();
  std::optional<json::value> answer;
  try {
    // Both the new and the previous content are sealed before any request, so a missing key fails
    // before anything is sent.
    json::value body = sealed(content);
    json::value previous = sealed(old.content());
    answer = co_await updateComment(cc_.context, old.comment_id, std::move(body), signal());
    if (alive.aborted()) co_return;
    // History is added only after the server answered the update. If adding history then fails on
    // the server, that failure is logged, and the edit still shows because answer is already set.
    if (answer)
      co_await addCommentHistory(cc_.context, blog_id_, post_id_, old.comment_id, std::move(previous),
                                 signal());
  } catch (const e2ee::ChatKeyUnavailable& e) {
    cc_.context.log(json::object{{"error", e.what()}},
                    "an edit was kept: the blog key is not on this device");
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "saving the comment failed")) throw;
  }
  if (alive.aborted()) co_return;
  composer_.busy = false;
  if (!answer) {
    publishComposer();
    co_return;
  }
  CommentRecord updated = old;
  // The server's answer is shown when it is an object; otherwise the locally built content is
  // shown. Either one is decrypted with the key when present.
  json::value shown = answer->is_object() ? *answer : json::value(content);
  if (key_) shown = e2ee::decryptContent(shown, *key_, &cc_.context.log);
  updated.setContent(std::move(shown));
  updated.json["is_edited"] = true;
  updated.is_edited = true;
  comments_.upsert(updated);
  publishComment(updated);
  // Resetting keeps the revision growing, so the view refreshes its text.
  composer_ = Composer{.revision = composer_.revision + 1};
  publishComposer();
  // The backup that startEdit wrote is dropped once the edit is saved.
  co_await cc_.context.store.erase(kStoredOldComment);
  if (alive.aborted()) co_return;
  co_await cacheComments();
}

Task<void> PostScreen::followFirst() {
  const auto alive = signal().watch();
  if (!blog_) co_return;
  try {
    // An empty answer or a logged server failure leaves the blog as it was.
    auto updated = co_await follow(cc_.context, *blog_, signal());
    if (alive.aborted() || !updated) co_return;
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "following the blog failed")) throw;
    co_return;
  }
  // The blog is reloaded from the server, so follower() and the composer reflect the new
  // subscription.
  co_await loadBlog(true);
}

// Only followers can quote, and only comments that are in the list.
Task<void> PostScreen::startQuote(std::string comment_id) {
  const auto alive = signal().watch();
  const auto* found = comments_.find(comment_id);
  if (found == nullptr || !follower()) co_return;
  const CommentRecord quoted = *found;
  std::string first, last;
  // The author's profile supplies the first and last name. On a logged server failure both stay
  // empty, and quoteFullname gets them empty.
  try {
    auto profile = co_await core::send(cc_.context, signal(), core::Method::kGet,
                                       "/user/v1/" + core::percentEncode(quoted.author) + "/profile/");
    if (alive.aborted()) co_return;
    if (profile && profile->is_object()) {
      first = textMember(profile->as_object(), "first_name");
      last = textMember(profile->as_object(), "last_name");
    }
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the quoted author's profile failed"))
      throw;
  }
  composer_.quote = quoted;
  composer_.quote_user = json::object{{"username", "@" + quoted.author},
                                      {"fullname", quoteFullname(quoted.author, first, last)},
                                      {"avatar", builder_.picture(quoted.author_avatar)}};
  // focus takes the bumped revision as its seq, so every quote refocuses the input.
  setState("focus", json::object{{"seq", ++composer_.revision}});
  publishComposer();
}

void PostScreen::startEdit(const CommentRecord& comment) {
  // Editing replaces any quote in progress; the comment's own quote, if any, is rebuilt below.
  composer_.editing = comment;
  composer_.text = comment.text();
  composer_.quote.reset();
  composer_.quote_user = {};
  const auto& content = comment.content();
  if (content.is_object()) {
    const auto& c = content.as_object();
    if (const auto* quote = c.if_contains("quote"); quote && quote->is_object()) {
      // The preview of a quoted comment comes back with the edit.
      json::object stand_in{{"comment_id", idMember(quote->as_object(), "id")},
                            {"content", json::object{{"text", textMember(quote->as_object(), "text")}}}};
      std::string author = textMember(
          c.if_contains("user") && c.at("user").is_object() ? c.at("user").as_object() : json::object{},
          "username");
      // The stored username carries an "@" (startQuote adds it), so it is stripped to get back the
      // author.
      if (author.starts_with("@")) author.erase(0, 1);
      stand_in["author"] = author;
      // If the rebuilt quote does not parse, the edit goes on without a quote.
      try {
        composer_.quote = CommentRecord::fromJson(stand_in);
        if (const auto* user = c.if_contains("user"); user && user->is_object())
          composer_.quote_user = user->as_object();
      } catch (const std::invalid_argument&) {
      }
    }
  }
  ++composer_.revision;
  publishComposer();
  json::value stored = comment.json;
  // The comment is kept under kStoredOldComment until saveEdit or cancelComposer erases it. The
  // coroutine lambda has no captures; it takes the context reference and the value as parameters,
  // which are stored in its frame.
  run(
      [](core::Context& ctx, json::value value) -> Task<void> {
        co_await ctx.store.write(kStoredOldComment, std::move(value));
      }(cc_.context, std::move(stored)),
      "keeping the edited comment failed");
}

void PostScreen::startReply(const std::string& username) {
  // The reply prefix replaces whatever was typed.
  composer_.text = replyPrefix(username);
  ++composer_.revision;
  setState("focus", json::object{{"seq", composer_.revision}});
  publishComposer();
}

Task<void> PostScreen::cancelComposer() {
  const bool was_editing = composer_.editing.has_value();
  // Everything is cleared except the revision, which grows so the view drops its text.
  composer_ = Composer{.revision = composer_.revision + 1};
  publishComposer();
  if (was_editing) co_await cc_.context.store.erase(kStoredOldComment);
}

Task<void> PostScreen::deleteComment(std::string comment_id) {
  const auto alive = signal().watch();
  std::optional<bool> done;
  try {
    CommentId id{comment_id};  // named: see CONVENTIONS on braced temporaries
    done = co_await blogs::deleteComment(cc_.context, std::move(id), signal());
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "deleting the comment failed")) throw;
  }
  // The comment is removed locally only after the server confirmed the deletion.
  if (alive.aborted() || !done) co_return;
  comments_.remove(comment_id);
  publishComments();
  co_await cacheComments();
}

Task<void> PostScreen::showHistory(std::string comment_id) {
  const auto alive = signal().watch();
  std::optional<json::array> entries;
  try {
    CommentId id{comment_id};
    entries = co_await commentHistory(cc_.context, blog_id_, post_id_, std::move(id), signal());
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "loading the comment history failed")) throw;
  }
  // Entries that are not objects are skipped, and a previous_content that is missing or not an
  // object shows as empty.
  if (alive.aborted() || !entries) co_return;
  json::array shown;
  for (const auto& entry : *entries) {
    if (!entry.is_object()) continue;
    const auto& e = entry.as_object();
    json::value previous = e.contains("previous_content") ? e.at("previous_content") : json::value(nullptr);
    // Each earlier version is decrypted separately when a key is present.
    if (key_) previous = e2ee::decryptContent(previous, *key_, &cc_.context.log);
    static const json::object kNone;
    const json::object& p = previous.is_object() ? previous.as_object() : kNone;
    std::string quote;
    if (const auto* q = p.if_contains("quote"); q && q->is_object())
      quote = textMember(q->as_object(), "text");
    shown.push_back(json::object{{"date", builder_.dateOf(textMember(e, "change_datetime"))},
                                 {"text", plainTextNodes(textMember(p, "text"))},
                                 {"quote", quote},
                                 {"encrypted", p.contains("encrypt_data")}});
  }
  setState("history", json::object{{"entries", std::move(shown)}});
}

Task<void> PostScreen::toggleCommentBookmark(std::string comment_id) {
  const auto alive = signal().watch();
  const auto* found = comments_.find(comment_id);
  if (found == nullptr) co_return;
  CommentRecord comment = *found;
  // The new state is the opposite of the comment's current one, whichever verb the menu sent.
  const bool add = !comment.is_bookmarked;
  std::optional<bool> done;
  try {
    done = co_await setCommentBookmark(cc_.context, post_id_, comment.comment_id, add, signal());
  } catch (const std::exception& e) {
    if (alive.aborted() || !failedOnServer(cc_.context, e, "changing a bookmark failed")) throw;
  }
  if (alive.aborted() || !done) co_return;
  // Both the parsed flag and the raw json are updated, so the published row and the cached record
  // agree.
  comment.is_bookmarked = add;
  comment.json["is_bookmarked"] = add;
  comments_.upsert(comment);
  publishComment(comment);
  co_await cacheComments();
}

void PostScreen::showCommentMenu(const CommentRecord& comment) {
  json::array buttons;
  // An entry without a verb becomes the cancel button. Every other entry sends
  // "comment:<verb>:<id>", which act() parses back into runCommentVerb.
  for (const auto& entry : commentMenu(comment, username_, blogIsPublic())) {
    if (entry.verb.empty()) {
      buttons.push_back(cancelButton(key(entry.text)));
      continue;
    }
    auto button = sheetButton(key(entry.text), "comment:" + entry.verb + ":" + comment.comment_id.value);
    if (entry.destructive) button["role"] = "destructive";
    buttons.push_back(std::move(button));
  }
  cc_.app.sheet(json::object{{"header", key("actions_for_the_comment")},
                             {"screen", kBlogPostRoute},
                             {"buttons", std::move(buttons)}});
}

Task<void> PostScreen::runCommentVerb(std::string verb, std::string comment_id) {
  // A comment that has left the list in the meantime makes the verb do nothing.
  const auto* found = comments_.find(comment_id);
  if (found == nullptr) co_return;
  const CommentRecord comment = *found;
  if (verb == "forward") {
    actions_->forward().open(forwardedItem("comment", comment.json));
  } else if (verb == "reactions") {
    const auto* reactions = comment.json.if_contains("reactions");
    actions_->reactions().open(ItemRef::ofComment(comment), reactions ? *reactions : json::value(nullptr),
                               comment.reactions_num, true, postKey(blog_id_, post_id_, "reactions"));
  } else if (verb == "quote") {
    co_await startQuote(comment_id);
  } else if (verb == "edit") {
    // Editing and deleting are allowed only for the user's own comments, and replying only for
    // followers.
    if (comment.author == username_) startEdit(comment);
  } else if (verb == "delete") {
    if (comment.author == username_) co_await deleteComment(comment_id);
  } else if (verb == "history") {
    co_await showHistory(comment_id);
  } else if (verb == "tags") {
    actions_->tags().open(ItemRef::ofComment(comment), true);
  } else if (verb == "share") {
    // The share title falls back to the blog name stored in the comment when no blog is loaded.
    std::string title = blog_ ? blog_->blog_name : textMember(comment.json, "blog_name");
    setState("share", shareState(commentShareLink(cc_.context.settings.share_host, blog_id_, post_id_,
                                                  comment.comment_id),
                                 std::move(title), "components.share_data.check_out_this_comment", true));
  } else if (verb == "bookmark" || verb == "unbookmark") {
    co_await toggleCommentBookmark(comment_id);
  } else if (verb == "reply") {
    if (follower()) startReply(comment.author);
  } else if (verb == "report") {
    reports::reportContent(cc_, comment.json, reports::ReportKind::kComment);
  }
}

Task<void> PostScreen::markSeen(std::string comment_id) {
  // The server is told only about known comments, and only when the seen tracker accepts the id.
  if (!comments_.find(comment_id) || !seen_.see(comment_id)) co_return;
  try {
    CommentId id{comment_id};
    co_await setLastReadComment(cc_.context, std::move(id), post_id_, signal());
  } catch (const std::exception& e) {
    if (signal().aborted() || !failedOnServer(cc_.context, e, "saving the read comment failed")) throw;
  }
}

Task<json::value> PostScreen::act(std::string action, json::value args) {
  const json::object empty;
  const json::object& a = args.is_object() ? args.as_object() : empty;
  // The comment id may arrive as text or as an id member; the text form is used when it is not
  // empty.
  const std::string comment_id =
      textMember(a, "comment_id").empty() ? idMember(a, "comment_id") : textMember(a, "comment_id");
  if (action == "composer") {
    // The typed text is capped at 4000 characters and only stored; nothing is published or sent
    // here.
    composer_.text = firstCharacters(textMember(a, "text"), 4000);
    co_return nullptr;
  }
  if (action == "send") {
    co_await send();
    co_return nullptr;
  }
  if (action == "cancel") {
    co_await cancelComposer();
    co_return nullptr;
  }
  if (action == "follow_first") {
    co_await followFirst();
    co_return nullptr;
  }
  if (action == "comment_menu") {
    if (const auto* comment = comments_.find(comment_id)) showCommentMenu(*comment);
    co_return nullptr;
  }
  if (action == "comment_reactions") {
    if (const auto* comment = comments_.find(comment_id)) {
      const auto* reactions = comment->json.if_contains("reactions");
      actions_->reactions().open(ItemRef::ofComment(*comment), reactions ? *reactions : json::value(nullptr),
                                 comment->reactions_num, false, postKey(blog_id_, post_id_, "reactions"));
    }
    co_return nullptr;
  }
  if (action == "seen") {
    co_await markSeen(comment_id);
    co_return nullptr;
  }
  if (action == "history_close") {
    setState("history", nullptr);
    co_return nullptr;
  }
  if (action == "search") {
    cc_.app.navigate(postLink(blog_id_, post_id_) + "/search", false);
    co_return nullptr;
  }
  if (action == "refresh") {
    co_await open(true);
    co_return nullptr;
  }
  if (action == "open_link") {
    const auto path = textMember(a, "path");
    // Only paths of this client are navigated to. A path must start with a single "/"; "//" and
    // anything else are rejected.
    if (!path.starts_with("/") || path.starts_with("//"))
      throw core::BridgeError("not a path of this client");
    cc_.app.navigate(path, false);
    co_return nullptr;
  }
  // For example "comment:edit:42": the colon after index 8 is at 12, so the verb is substr(8, 4),
  // "edit", and the id is "42". Without a second colon the action is ignored.
  if (action.starts_with("comment:")) {
    const auto colon = action.find(':', 8);
    if (colon != std::string::npos)
      co_await runCommentVerb(action.substr(8, colon - 8), action.substr(colon + 1));
    co_return nullptr;
  }
  // Actions this page does not handle go to PostActions first, then to the base ViewModel.
  const bool handled = co_await actions_->act(action, a);
  if (handled) co_return nullptr;
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::blogs
