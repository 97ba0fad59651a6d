/*
 * Links timeline items to the global audio player. audioOwnerOf pulls out the chat and message
 * ids, or blog and post ids, that own a clip. audioPlayerKey turns those ids, the list position
 * and the slide into a key, and audioUrlOf reads a slide's clip address. visiblePlayingClip scans
 * a visible range for the item whose clip is playing. Ids are always printed and compared through
 * idText, so a number and its text form match.
 */
#include "timelines/timeline_audio.h"

#include <boost/json.hpp>
#include <cmath>

#include "timelines/timeline_rules.h"

namespace velmora::timelines {

namespace json = boost::json;

namespace {

// Ids as they read in a key: texts as they are, whole numbers without a fraction.
std::string idText(const json::value& id) {
  // For example, 9, "9" and 9.0 all give "9". A fractional or very large double, a bool or any
  // other value falls back to its serialized JSON.
  if (id.is_string()) return std::string(id.as_string());
  if (id.is_int64()) return std::to_string(id.as_int64());
  if (id.is_uint64()) return std::to_string(id.as_uint64());
  // The 1e15 bound keeps the value within long long and within the range where a double still
  // holds whole numbers exactly.
  if (id.is_double() && std::floor(id.as_double()) == id.as_double() && std::abs(id.as_double()) < 1e15)
    return std::to_string(static_cast<long long>(id.as_double()));
  return json::serialize(id);
}

// A member that is present but null counts as missing.
const json::value* member(const json::object& o, std::string_view name) {
  const auto* v = o.if_contains(name);
  return v != nullptr && !v->is_null() ? v : nullptr;
}

const json::array* mediaOf(const json::object& item) {
  const auto* content = item.if_contains("content");
  if (content == nullptr || !content->is_object()) return nullptr;
  const auto* media = content->as_object().if_contains("media");
  return media != nullptr && media->is_array() ? &media->as_array() : nullptr;
}

// True when any media entry is typed "audio", wherever it sits in the list.
bool hasAudio(const json::object& item) {
  const auto* media = mediaOf(item);
  if (media == nullptr) return false;
  for (const auto& m : *media) {
    if (!m.is_object()) continue;
    const auto* type = m.as_object().if_contains("type");
    if (type != nullptr && type->is_string() && type->as_string() == "audio") return true;
  }
  return false;
}

// The message a post forwards, when it forwards one.
const json::object* forwardedMessage(const json::object& item) {
  const auto* content = item.if_contains("content");
  if (content == nullptr || !content->is_object()) return nullptr;
  const auto* forward = content->as_object().if_contains("forward");
  if (forward == nullptr || !forward->is_object()) return nullptr;
  const auto& f = forward->as_object();
  // A forward without a non-null message_id is not treated as a message.
  return member(f, "message_id") != nullptr ? &f : nullptr;
}

}  // namespace

std::optional<AudioOwner> audioOwnerOf(const json::object& item) {
  const auto type = itemType(item);
  const bool message = type == ItemType::kMessage;
  if (!message && type != ItemType::kPost) return std::nullopt;
  // Messages are owned by chat and message_id, and posts by blog and post_id. The id values are
  // kept as they are, whether numbers or texts.
  const auto* first = member(item, message ? "chat" : "blog");
  const auto* second = member(item, message ? "message_id" : "post_id");
  if (first == nullptr || second == nullptr) return std::nullopt;
  return AudioOwner{.message = message, .first = *first, .second = *second};
}

std::string audioPlayerKey(std::string_view page_path, std::size_t list_index, int slide,
                           const AudioOwner& owner) {
  return std::string(page_path) + std::to_string(list_index) + "/" + std::to_string(slide) +
         (owner.message ? "_message_" : "_post_") + idText(owner.first) + "_" + idText(owner.second);
}

// Returns a clip only when the slide index is inside the media list, that entry is typed "audio",
// and its url is a non-empty string.
std::optional<std::string> audioUrlOf(const json::object& item, int slide) {
  const auto* media = mediaOf(item);
  if (media == nullptr || slide < 0 || static_cast<std::size_t>(slide) >= media->size()) return std::nullopt;
  const auto& m = (*media)[static_cast<std::size_t>(slide)];
  if (!m.is_object()) return std::nullopt;
  const auto* type = m.as_object().if_contains("type");
  const auto* url = m.as_object().if_contains("url");
  if (type == nullptr || !type->is_string() || type->as_string() != "audio") return std::nullopt;
  if (url == nullptr || !url->is_string() || url->as_string().empty()) return std::nullopt;
  return std::string(url->as_string());
}

std::optional<std::size_t> visiblePlayingClip(const core::GlobalAudioPlayer& player, const json::array& items,
                                              int first, int last) {
  // A negative first is clamped to 0. last is inclusive but bounded by the list size, so an
  // over-long range simply stops at the end.
  if (first < 0) first = 0;
  for (int i = first; i <= last && i < static_cast<int>(items.size()); ++i) {
    if (!items[static_cast<std::size_t>(i)].is_object()) continue;
    const auto& item = items[static_cast<std::size_t>(i)].as_object();
    const auto type = itemType(item);
    // The message check runs for every item: it uses the item itself for messages and the
    // forwarded message for anything else. It does not require an audio entry.
    if (player.currrent_message_playing) {
      const auto& playing = *player.currrent_message_playing;
      const json::object* message = type == ItemType::kMessage ? &item : forwardedMessage(item);
      if (message != nullptr) {
        const auto* chat = member(*message, "chat");
        const auto* id = member(*message, "message_id");
        if (chat != nullptr && id != nullptr && idText(*chat) == idText(playing.chat_id) &&
            idText(*id) == idText(playing.message_id))
          return static_cast<std::size_t>(i);
      }
    }
    // A post counts only when it has an audio entry, so a playing post without one is never found.
    if (player.currrent_post_playing && type == ItemType::kPost && hasAudio(item)) {
      const auto& playing = *player.currrent_post_playing;
      const auto* blog = member(item, "blog");
      const auto* post = member(item, "post_id");
      if (blog != nullptr && post != nullptr && idText(*blog) == idText(playing.blog_id) &&
          idText(*post) == idText(playing.post_id))
        return static_cast<std::size_t>(i);
    }
  }
  // The first match in range order wins; when neither a message nor a post is playing, nothing is
  // found.
  return std::nullopt;
}

}  // namespace velmora::timelines
