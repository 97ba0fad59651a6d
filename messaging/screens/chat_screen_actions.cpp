// The conversation's message actions beyond writing: copying, sharing a message's link, its edit history
// (decrypted like the message), its tags, forwarding it, reacting to it and saving its media.
#include <boost/json.hpp>
#include <chrono>

#include "blogs/bookmarks_api.h"
#include "core/bridge/bridge.h"
#include "core/platform/platform.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "e2ee/encrypted_content.h"
#include "i18n/dates.h"
#include "messaging/message_menu.h"
#include "messaging/message_text.h"
#include "messaging/messages_api.h"
#include "messaging/screens/chat_screen.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;
using screen::textMember;

namespace {

// The exact detail text that marks a tag as already present on the message; only an error carrying
// it gets the alert in tagAct, and any other wording is just logged.
constexpr const char* kTagTaken = "This tag has already been assigned";

// Builds a key in the "chat.chat." section of the catalogue; the alert gets these keys, not
// finished text.
json::string key(const char* name) { return screen::catalogueKey("chat.chat.", name); }

// Whether an error answer carries `detail` (as text, or as the first of a list).
bool hasDetail(const core::ApiError& e, std::string_view detail) {
  // Only an object body can match. A list detail is compared by its first element alone, so
  // {"detail": ["x", "y"]} matches "x" but not "y".
  const auto& body = e.body();
  if (!body.is_object()) return false;
  const auto* d = body.as_object().if_contains("detail");
  if (d && d->is_string()) return d->as_string() == detail;
  if (d && d->is_array() && !d->as_array().empty() && d->as_array()[0].is_string())
    return d->as_array()[0].as_string() == detail;
  return false;
}

// A number is converted directly and text goes through idNumber; anything else, or unreadable
// text, gives 0, which the history shows as an empty time.
std::int64_t secondsOf(const json::value* v) {
  if (!v) return 0;
  if (v->is_number()) return v->to_number<std::int64_t>();
  if (v->is_string()) return idNumber(v->as_string()).value_or(0);
  return 0;
}

// The name a saved media item gets: the last segment of its address, without query or fragment; a name that
// could leave the chosen folder or means nothing falls back to "file".
std::string savedName(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  auto name = std::string(url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1));
  // Forward slashes cannot survive the rfind cut, so only backslashes and control characters are
  // removed here.
  std::erase_if(name, [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
  if (name.empty() || name == "." || name == "..") name = "file";
  return name;
}

// Applies to each item's request separately, not to the whole save.
constexpr std::chrono::seconds kMediaDownloadTimeout{300};

}  // namespace

// The forward and reactions dialogs publish into this screen's state and run their work under its
// abort signal. The lambdas capture this, so the host must not outlive the screen.
blogs::DialogHost ChatScreen::dialogHost() {
  return blogs::DialogHost{
      .cc = cc_,
      .signal = signal(),
      .set_state = [this](std::string_view name, json::value value) { setState(name, std::move(value)); },
      .run = [this](Task<void> task, std::string what) { run(std::move(task), std::move(what)); },
  };
}

Task<void> ChatScreen::saveMedia(std::string id) {
  const auto m = list_.find(id);
  // saving_media_ makes a second save request while one is running a no-op.
  if (!m || saving_media_) co_return;
  // A copy, so the loop keeps its items even if the list changes during the awaits below.
  const auto media = m->content.media;
  const auto alive = signal().watch();
  saving_media_ = true;
  // Resets the flag on every exit, including early returns and a rethrown exception, so one failed
  // save never blocks later ones.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{saving_media_};
  // One after the other, each through the desktop's save chooser under its own name.
  for (const auto& item : media) {
    // An item still uploading has no address yet and is skipped.
    if (item.url.empty()) continue;
    core::HttpRequest request{.method = "GET", .url = item.url};
    request.timeout = kMediaDownloadTimeout;
    core::HttpResponse response;
    try {
      response = co_await cc_.context.http.send(std::move(request), &signal());
    } catch (const std::exception& e) {
      // A download cut short by leaving the screen stays silent. Errors that are not server
      // failures propagate. A server failure logs, shows a toast and stops the remaining items.
      if (alive.aborted()) co_return;
      if (!core::isServerFailure(std::current_exception())) throw;
      cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "downloading a media item failed");
      cc_.app.toast("feedback.feedback.something_went_wrong_please_try_again");
      co_return;
    }
    if (alive.aborted()) co_return;
    // A status outside 200–299 is a failure too and also ends the loop.
    if (response.status < 200 || response.status > 299) {
      cc_.context.log(json::object{{"status", response.status}, {"chat_id", chat_id_}},
                      "downloading a media item failed");
      cc_.app.toast("feedback.feedback.something_went_wrong_please_try_again");
      co_return;
    }
    const bool saved = co_await core::saveFile(cc_.context.executor, cc_.platform, savedName(item.url),
                                               std::move(response.body));
    if (alive.aborted() || !saved) co_return;  // a cancelled chooser stops the rest
  }
}

Task<void> ChatScreen::messageAction(std::string verb, std::string id) {
  const auto m = list_.find(id);
  if (!m) co_return;
  const auto alive = signal().watch();
  if (verb == "forward") {
    // What travels is the message as read here; one this device could not open is not sent on sealed.
    if (m->content.isEncrypted() || !chat_) co_return;
    // A copy of the message's JSON with the chat's name added; the stored message is left as it
    // is.
    auto item = m->json;
    item["chat_name"] = chat_->chat_name;
    forward_->open(blogs::forwardedItem("chat", std::move(item)));
  } else if (verb == "reactions") {
    const auto* reactions = m->json.if_contains("reactions");
    // A message without "reactions" opens the dialog with an empty list.
    reactions_->open(blogs::ItemRef::ofMessage(chat_id_, id), reactions ? *reactions : json::value(json::array{}), 0,
                     true);
  } else if (verb == "save_media") {
    co_await saveMedia(id);
  } else if (verb == "copy") {
    // seq grows on each copy, so copying the same text twice still gives a new state value.
    setState("clipboard", json::object{{"seq", ++clipboard_seq_}, {"text", m->content.text}});
  } else if (verb == "share_message") {
    // Fixed texts: the receiving side shows them as they are.
    setState("share",
             json::object{{"url", cc_.context.settings.share_host + "/chat/" + chat_id_ + "/message/" + id},
                          {"title", "Checkout message in chat"},
                          {"text", "Join chat in velmora app"},
                          {"text_is_key", false},
                          {"header", "components.share_data.share_it_with_your_friends"}});
  } else if (verb == "history") {
    // Stays empty when the request fails with a server failure; after the log nothing is
    // published.
    std::optional<json::array> history;
    try {
      history = co_await messageHistory(cc_.context, chat_id_, id, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}}, "loading the history failed");
    }
    if (alive.aborted() || !history) co_return;
    json::array entries;
    for (const auto& h : *history) {
      if (!h.is_object()) continue;
      const auto& o = h.as_object();
      // A missing previous_content becomes null, which reads as empty content.
      json::value previous = o.contains("previous_content") ? o.at("previous_content") : json::value(nullptr);
      // A secure chat keeps its history sealed; it opens with the chat key like the message itself.
      if (previous.is_object() && previous.as_object().contains("encrypt_data")) previous = decrypt(previous);
      const auto content = MessageContent::fromJson(previous);
      if (content.isEncrypted()) continue;  // a version this device cannot open
      json::array media;
      for (const auto& item : content.media) {
        // An item without an address is marked as uploading. Images go through picture(), all
        // other types through mediaAddress().
        const bool uploading = item.url.empty();
        media.emplace_back(json::object{{"type", item.type},
                                        {"url", item.type == "image" ? cc_.context.picture(item.url)
                                                                     : cc_.context.mediaAddress(item.url)},
                                        {"uploading", uploading}});
      }
      json::value quote = nullptr;
      if (content.hasQuote()) {
        const auto& q = content.quote;
        std::string text;
        if (q.is_object()) {
          if (const auto* qc = q.as_object().if_contains("content"))
            text = plainText(MessageContent::fromJson(*qc).text);
        }
        // A quote that is not an object shows only "@" as its author and an empty text.
        quote = json::object{
            {"author", "@" + (q.is_object() ? textMember(q.as_object(), "author") : std::string())},
            {"text", text}};
      }
      const auto seconds = secondsOf(o.if_contains("change_datetime"));
      // A time of 0 (missing or unreadable) shows as an empty string.
      entries.emplace_back(
          json::object{{"time", seconds ? deps_.dates.formatFullDateTime(seconds) : std::string()},
                       {"media", std::move(media)},
                       {"quote", std::move(quote)},
                       {"text", plainText(content.text)}});
    }
    // Replaces any history already shown; "history_close" sets it back to null.
    setState("history", json::object{{"message_id", id}, {"entries", std::move(entries)}});
  } else if (verb == "bookmark" || verb == "unbookmark") {
    const bool add = verb == "bookmark";
    // Set only when the request returned. A server failure leaves it empty and the message
    // unchanged.
    std::optional<bool> done;
    try {
      const auto target = blogs::BookmarkTarget::message(chat_id_, id);
      done = co_await blogs::setBookmark(cc_.context, target, add, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return;
      cc_.context.log(json::object{{"error", e.what()}}, "changing a bookmark failed");
    }
    if (alive.aborted() || !done) co_return;
    // Looked up again after the await, because the message may have changed or left the list
    // meanwhile.
    const auto shown = list_.find(id);
    if (!shown) co_return;
    auto record = *shown;
    record.is_bookmarked = add;
    // Both the record field and its JSON are updated so they agree; message() republishes the row
    // without scrolling.
    record.json["is_bookmarked"] = add;
    message(std::move(record), false);
  } else if (verb == "tags") {
    // Opening the tags sheet resets the field to "#" before the tags load.
    tags_message_ = id;
    tags_field_ = "#";
    co_await loadTags();
  }
}

Task<void> ChatScreen::loadTags() {
  if (tags_message_.empty()) co_return;
  const auto alive = signal().watch();
  std::optional<std::vector<std::string>> tags;
  try {
    tags = co_await messageTags(cc_.context, tags_message_, signal());
  } catch (const std::exception& e) {
    if (!core::isServerFailure(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the tags failed");
  }
  if (alive.aborted()) co_return;
  // When loading fails, tags_ keeps what it held and the sheet is still published.
  if (tags) tags_ = std::move(*tags);
  publishTags();
}

void ChatScreen::publishTags() {
  // An empty tags_message_ means the sheet is closed, so the state is null.
  if (tags_message_.empty()) {
    setState("tags", nullptr);
    return;
  }
  json::array shown;
  for (const auto& t : tags_) shown.emplace_back(json::string(t));
  std::size_t chars = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "#é" is 3 bytes
  // but counts as 2.
  for (char c : tags_field_) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  setState("tags", json::object{{"message_id", tags_message_},
                                {"tags", std::move(shown)},
                                {"field", tags_field_},
                                {"count", std::to_string(chars) + "/" + std::to_string(kTagFieldLimit)},
                                {"can_add", !tagToSend(tags_field_).empty()}});
}

Task<bool> ChatScreen::tagAct(const std::string& action, const json::object& a) {
  const auto alive = signal().watch();
  if (action == "tags_input") {
    // The typed text is normalised by tagFieldText before it is stored and echoed back.
    tags_field_ = tagFieldText(textMember(a, "text"));
    publishTags();
  } else if (action == "tags_add") {
    const auto tag = tagToSend(tags_field_);
    // Nothing to add, or no sheet open: the action counts as handled without a request.
    if (tag.empty() || tags_message_.empty()) co_return true;
    try {
      auto done = co_await addMessageTag(cc_.context, tags_message_, tag, signal());
      if (alive.aborted() || !done) co_return true;
    } catch (const core::ApiError& e) {
      if (alive.aborted()) co_return true;
      if (!hasDetail(e, kTagTaken)) {
        cc_.context.log(json::object{{"error", e.what()}}, "adding a tag failed");
        co_return true;
      }
      // The field is left as typed, so a different tag can be entered after the alert.
      cc_.app.alert(json::object{
          {"header", key("this_tag_already_exists")},
          {"message", key("try_adding_a_different_one")},
          {"screen", kChatRoute},
          {"buttons",
           json::array{json::object{{"text", "components.confirm-action.ok"}, {"role", "cancel"}}}}});
      co_return true;
    }
    // After a successful add the field resets and the list is reloaded from the server instead of
    // being extended locally.
    tags_field_ = "#";
    co_await loadTags();
  } else if (action == "tags_remove") {
    const auto tag = textMember(a, "tag");
    if (tag.empty() || tags_message_.empty()) co_return true;
    std::optional<bool> done;
    try {
      done = co_await removeMessageTag(cc_.context, tags_message_, tag, signal());
    } catch (const std::exception& e) {
      if (!core::isServerFailure(std::current_exception())) throw;
      if (alive.aborted()) co_return true;
      cc_.context.log(json::object{{"error", e.what()}}, "removing a tag failed");
    }
    // A failed or aborted removal leaves the shown tags as they were.
    if (alive.aborted() || !done) co_return true;
    co_await loadTags();
  } else if (action == "tags_close") {
    // Clearing the message id closes the sheet; clearing tags_ keeps old tags from showing when
    // another message's sheet opens.
    tags_message_.clear();
    tags_.clear();
    publishTags();
  } else if (action == "history_close") {
    setState("history", nullptr);
  } else {
    // false tells the caller this was not a tag action, so it can pass the action on to other
    // handlers.
    co_return false;
  }
  // true means handled, even when the request behind it failed.
  co_return true;
}

}  // namespace velmora::messaging
