#pragma once

// "ChatsSearch": the chat search with its Personal and Public result tabs. Every change of the field empties
// the results; the search runs 500 ms after the last change (never for an empty field) and its results are
// split by `is_public`. The row menus act on the server and change the shown results only: no cache is
// dropped, nothing is reloaded and no action message is posted. The view forwards "query" {text}, "tab"
// {name}, "open" {chat_id}, "menu" {chat_id}, "clear" and "back"; menu entries come back as
// "<verb>:<chat_id>".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/runtime/async.h"
#include "core/screens/view_model.h"
#include "messaging/chat_directory.h"

namespace velmora::messaging {

inline constexpr const char* kChatsSearchRoute = "ChatsSearch";

class ChatsSearchScreen : public core::ViewModel {
 public:
  ChatsSearchScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                    core::ClientContext& cc, const core::ScreenArgs& args);
  ~ChatsSearchScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  // Runs the search for `term` now (the debounced step), unless the field has changed since.
  core::Task<void> search(std::string term);

  const SearchResults& results() const { return results_; }

 private:
  void changeQuery(std::string text);
  void publishResults();
  ChatRecord* find(const std::string& chat_id);
  void showMenu(const ChatRecord& chat);
  core::Task<void> runAction(std::string verb, std::string chat_id);

  core::ClientContext& cc_;
  std::string username_;
  std::string query_;
  std::string tab_ = "personal";
  SearchResults results_;
  core::Debouncer debouncer_;
};

}  // namespace velmora::messaging
