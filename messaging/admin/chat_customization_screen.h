#pragma once

// "ChatCustomization": the chat's background on this device only, a colour or a picture's address stored
// under the chat's "background" key; "reset" stores "" and the conversation paints its default again.
// The pictures offered are the chat's own gallery images: the marketplace's purchased backgrounds are not
// reachable from this client.
//
// View actions: "pick" {color} or {image}, "apply", "reset".

#include <functional>
#include <string>
#include <string_view>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::messaging {

inline constexpr const char* kChatCustomizationRoute = "ChatCustomization";

// What a stored background is: a picture when it names an https address, a colour otherwise, none when "".
boost::json::value backgroundView(const boost::json::value& stored,
                                  const std::function<std::string(std::string_view)>& picture);
// A colour the picker may store: "#" and six hexadecimal digits.
bool isColorText(std::string_view text);

class ChatCustomizationScreen : public core::ViewModel {
 public:
  ChatCustomizationScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                          core::ClientContext& cc, const core::ScreenArgs& args);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> store(std::string value);
  void publish();

  core::ClientContext& cc_;
  std::string chat_id_;
  std::string current_;  // what is stored
  std::string chosen_;   // what "apply" would store
  boost::json::array images_;
};

}  // namespace velmora::messaging
