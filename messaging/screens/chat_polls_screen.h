#pragma once

// "ChatPolls": the user's polls of one chat, from the cache, else fetched (and cached); "refresh" fetches
// them. Each poll's menu ("menu" {poll_id}) offers editing its options, its results and deleting it; the
// entries come back as "<verb>:<poll_id>". The results sheet and the options editor are the conversation's
// (state "poll_result" and "poll_edit", actions "poll_result_close", "poll_edit_add" {text},
// "poll_edit_remove" {option_id}, "poll_edit_close").

#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::messaging {

inline constexpr const char* kChatPollsRoute = "ChatPolls";

class ChatPollsScreen : public core::ViewModel {
 public:
  ChatPollsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                  const i18n::DateFormatter& dates, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load(bool from_server);
  void publish();
  const boost::json::object* find(const std::string& poll_id) const;
  void showMenu(const std::string& poll_id);
  void showEditor(const std::string& poll_id);
  core::Task<void> showResults(std::string poll_id);
  core::Task<void> remove(std::string poll_id);
  core::Task<void> editOptions(std::string action, std::string value);

  core::ClientContext& cc_;
  const i18n::DateFormatter& dates_;
  std::string chat_id_;
  boost::json::array polls_;
  std::string editing_;  // the poll whose options are being edited
};

}  // namespace velmora::messaging
