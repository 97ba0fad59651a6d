#pragma once

// "Chats": the four chat lists (personal, public, events, favourites) with their tabs, rows and row menus.
// The lists come from the cache first, else from the server; the unread counters are applied once after
// that first load and the lists are fetched again every 10 seconds while the screen is shown. The view only
// draws the state and the keyed row lists and forwards "tab" {name}, "open" {chat_id}, "menu"
// {chat_id, list}, "screen_menu", "refresh", "share_copied", "share_close" and the invitation buttons; the
// menu entries come back as "<verb>:<chat_id>".

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "e2ee/rsa_keys.h"
#include "messaging/chat_cache.h"
#include "messaging/chat_directory.h"

namespace velmora::i18n {
class DateFormatter;
}
namespace velmora::realtime {
class CountersState;
}

namespace velmora::messaging {

inline constexpr const char* kChatsRoute = "Chats";
// Shown instead of the last message of a secure chat whose key this device does not hold.
inline constexpr const char* kEncryptedPreview = "chats.chats.encrypted_message";
inline constexpr const char* kDefaultAvatarPath = "/avatars/default-avatar-45.webp";

// The avatar a chat is drawn with: "" for the saved-messages chat (the view draws its own picture), its
// `chat_avatar`, else the default avatar on the resources host.
std::string chatAvatarUrl(const ChatRecord& chat, const core::BuildSettings& settings);

struct ChatsScreenDeps {
  const i18n::DateFormatter& dates;
  realtime::CountersState& counters;
};

class ChatsScreen : public core::ViewModel {
 public:
  ChatsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
              ChatsScreenDeps deps, const core::ScreenArgs& args);
  ~ChatsScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // Loads every list (from the cache, or all from the server with `full`), applies the counters, chooses
  // the tab and checks for invitations. The first call also starts the polling.
  core::Task<void> load(bool full);
  // One polling round: every list fetched again; the tab stays.
  core::Task<void> poll();

  // The shared counters changed: the tab counts follow them.
  void countersChanged();

  const ChatLists& lists() const { return lists_; }
  bool loaded() const { return loaded_once_; }

 private:
  void takeList(LoadedList loaded);
  core::Task<void> applyCounters();
  void publishTabs();
  core::Task<void> publishRows();
  core::Task<boost::json::object> rowOf(const ChatRecord& chat, std::string_view list);
  core::Task<std::optional<boost::json::object>> previewContent(const ChatRecord& chat);
  void publishList(const std::string& name, boost::json::array rows);

  const ChatRecord* find(const std::string& chat_id) const;
  void showMenu(const ChatRecord& chat, std::string_view list);
  void showScreenMenu();
  core::Task<void> runAction(std::string verb, std::string chat_id);
  core::Task<void> leave(std::string chat_id);
  core::Task<void> join(std::string chat_id);
  core::Task<void> markRead(std::string chat_id);
  core::Task<void> markAllRead();
  core::Task<void> refreshCountersQuietly();
  void share(const ChatRecord& chat);

  core::ClientContext& cc_;
  ChatsScreenDeps deps_;
  core::ScreenArgs args_;
  std::string username_;
  bool replace_favorite_with_chats_ = false;
  ChatLists lists_;
  std::vector<ChatRecord> invitations_personal_, invitations_public_, invitations_events_;
  std::array<bool, 4> kind_loaded_{};
  ChatList tab_ = ChatList::kPersonal;
  bool loaded_once_ = false;
  bool polling_ = false;
  // Rows as last published, per list, so that a poll sends only what changed.
  std::map<std::string, std::map<std::string, boost::json::object>> shown_;
  // Unwrapped keys of secure chats, by chat id (an unwrap is an RSA operation: once per screen).
  std::map<std::string, std::optional<e2ee::ChatKey>> keys_;
};

}  // namespace velmora::messaging
