#pragma once

// Which entries the menu of one message offers ("Actions for the message"), in their order, and the rules of
// the tag field.

#include <string>
#include <string_view>
#include <vector>

#include "messaging/records.h"

namespace velmora::messaging {

struct MessageMenuFacts {
  bool own = false;        // the message's author is the user
  bool poll = false;       // the message carries a poll
  bool p2p = false;        // the chat is peer-to-peer
  bool is_public = false;  // the chat is public
  bool creator = false;    // the user created the chat
  std::size_t participants = 0;
  bool voted = false;      // the user voted in the message's poll
  bool forwarded = false;  // the content is itself a forward
  bool has_text = false;
  bool media_first_audio = false;
  bool has_media = false;
  bool edited = false;
  bool bookmarked = false;

  static MessageMenuFacts of(const MessageRecord& m, std::string_view username, bool p2p, bool is_public,
                             bool creator, std::size_t participants);
};

struct MenuEntry {
  std::string key;   // the catalogue key
  std::string verb;  // what comes back ("" for "Cancel")
};

// The whole table, in order: "Forward message", "Copy message", "Cancel", "Quote message", ...
std::vector<MenuEntry> messageMenu(const MessageMenuFacts& facts);

// The tag field as shown: one leading "#", lower case, white space turned into "_", at most 42 characters.
std::string tagFieldText(std::string_view typed);
// The tag sent: the field's text without its "#"; empty when there is nothing to add.
std::string tagToSend(std::string_view field);
inline constexpr std::size_t kTagFieldLimit = 42;

}  // namespace velmora::messaging
