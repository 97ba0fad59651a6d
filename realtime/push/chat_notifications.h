#pragma once

// Desktop notifications of chat messages, one per chat as every messenger shows them: a newer message of a
// chat replaces the one shown, the sender's avatar is its picture (downloaded through the media cache), and
// it is taken back once the chat has no unread message left, whether it was read here or on another device
// (the counters channel tells either). Loop thread only.

#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <utility>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/platform/platform.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "realtime/counters/counters.h"

namespace velmora::realtime {

// The notification id of a chat's messages.
std::string chatNotificationId(std::string_view chat_id);

// The chat and message ids of a new-message notification's click data, nothing for any other notification.
std::optional<std::pair<std::string, std::string>> chatMessageOf(const boost::json::value& click_data);

// What is known of a shown chat notification.
struct ShownChatMessage {
  std::string message_id;
  bool seen_unread = false;  // the counters counted the chat unread since it was shown
};

// Whether a chat's counters entry ({messages, last_message}) says the shown message was read: nothing is
// unread and the entry is not older than the notification (it counted the chat unread since, or its last
// message is the notified one or a later one). An entry from before the message arrived says nothing.
bool readSince(const ShownChatMessage& shown, const boost::json::value* entry);

class ChatNotifications {
 public:
  // The avatar address of a message's author, "" when it has none. May raise server failures.
  using SenderAvatar = std::function<core::Task<std::string>(std::string chat_id, std::string message_id,
                                                             const core::AbortSignal& signal)>;
  // How long a notification waits for its picture before it shows without one.
  static constexpr std::chrono::milliseconds kPictureWait{4000};

  ChatNotifications(core::Context& ctx, core::Platform& platform, CountersState& counters,
                    SenderAvatar sender_avatar);
  ~ChatNotifications();
  ChatNotifications(const ChatNotifications&) = delete;
  ChatNotifications& operator=(const ChatNotifications&) = delete;

  // Shows any notification: a chat message's through show() below, others at once.
  void notify(core::DesktopNotification notification);
  // Shows `notification` as chat `chat_id`'s, for message `message_id`, once the sender's avatar is on disk
  // (or could not be had: then without a picture).
  void show(std::string chat_id, std::string message_id, core::DesktopNotification notification);
  // The chats whose notification is showing (tests read it).
  std::size_t showing() const { return shown_.size(); }

 private:
  struct Pending;
  core::Task<void> fetchPicture(std::shared_ptr<Pending> pending);
  core::Task<std::string> picturePath(std::string chat_id, std::string message_id);
  void present(const std::shared_ptr<Pending>& pending, std::string icon);
  void countersChanged();

  core::Context& ctx_;
  core::Platform& platform_;
  CountersState& counters_;
  SenderAvatar sender_avatar_;
  std::size_t listener_ = 0;
  std::map<std::string, std::shared_ptr<Pending>> pending_;  // by chat id: waiting for their picture
  std::map<std::string, ShownChatMessage> shown_;             // by chat id
  core::AbortSignal lifetime_;  // declared last: fires first
};

}  // namespace velmora::realtime
