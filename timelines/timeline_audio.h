#pragma once

// Audio in timelines: the clips of posts and messages play in their own row and move to the global audio bar
// when the row scrolls out of view (and back when it returns). These are the pure parts: whose clip an item
// holds, the key of its inline player, its address, and whether the clip playing now is among the visible
// items.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/audio/global_audio_player.h"

namespace velmora::timelines {

// The item a clip belongs to as the global player records it: a chat message (chat_id, message_id) or a
// post (blog_id, post_id).
struct AudioOwner {
  bool message = false;
  boost::json::value first;   // chat_id or blog_id, as the item carries it
  boost::json::value second;  // message_id or post_id
};
// Posts and messages own their clips; comments and events have none to hand over.
std::optional<AudioOwner> audioOwnerOf(const boost::json::object& item);

// The inline player's key: the page path, the list index, "/", the slide index, then "_message_" chat "_"
// message or "_post_" blog "_" post.
std::string audioPlayerKey(std::string_view page_path, std::size_t list_index, int slide,
                           const AudioOwner& owner);

// The address of the audio medium at `slide` of the item's content; none when that slide is not audio.
std::optional<std::string> audioUrlOf(const boost::json::object& item, int slide);

// The index of the first of items[first..last] that the player's clip belongs to: that message (or a post
// that forwards it), or a post with an audio medium and the same blog and post. None: the clip is out of
// view.
std::optional<std::size_t> visiblePlayingClip(const core::GlobalAudioPlayer& player,
                                              const boost::json::array& items, int first, int last);

}  // namespace velmora::timelines
