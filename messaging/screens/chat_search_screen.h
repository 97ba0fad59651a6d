#pragma once

// "ChatSearch": messages of one chat matching the field's text, 500 ms after the last change (never for an
// empty field), oldest first when the route's query has `oldest_first` = "1". Results are drawn like the
// conversation's rows. A result's menu offers reactions, jumps to the message, forwards it, shares it,
// bookmarks it, deletes an own message at once or reports someone else's. "refresh" clears the field and
// loads the chat record again. The filter menu narrows what is shown (messaging/search_filters.h): the
// state's "filter" names the one in force, the list "users" holds the matching participants.
//
// View actions: "query" {text}, "filter", "menu" {message_id}, "user" {username}; the filter sheet's
// buttons come back as "messages", "files", "links", "users", "show_all"; the result menu's as
// "<verb>:<id>"; the shared forward and reactions dialogs take "forward_*" and "reactions_*".

#include <optional>
#include <string>
#include <vector>

#include "blogs/dialogs/forward_dialog.h"
#include "blogs/dialogs/reactions_dialog.h"
#include "core/app/client_context.h"
#include "core/runtime/async.h"
#include "core/screens/view_model.h"
#include "e2ee/rsa_keys.h"
#include "messaging/records.h"
#include "messaging/search_filters.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

inline constexpr const char* kChatSearchRoute = "ChatSearch";

class ChatSearchScreen : public core::ViewModel {
 public:
  ChatSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                   const i18n::DateFormatter& dates, const core::ScreenArgs& args);

  ~ChatSearchScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> loadChat();
  core::Task<void> loadParticipants();
  blogs::DialogHost dialogHost();
  void changeQuery(std::string text);
  core::Task<void> search(std::string term);
  void publish();
  void showMenu(const MessageRecord& m);
  core::Task<void> runVerb(std::string verb, std::string id);
  MessageRecord* find(const std::string& id);

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::string chat_id_;
  bool oldest_first_ = false;
  std::string username_;
  std::optional<ChatRecord> chat_;
  std::optional<e2ee::ChatKey> key_;
  std::string query_;
  std::vector<MessageRecord> results_;
  boost::json::array participants_;
  SearchFilter filter_ = SearchFilter::kMessages;
  core::Debouncer debouncer_;
  std::unique_ptr<blogs::ForwardDialog> forward_;
  std::unique_ptr<blogs::ReactionsDialog> reactions_;
};

}  // namespace velmora::messaging
