#pragma once

// Live channels: WebSocket connections at "/ws/<topic>/" and the push stand-in's listeners. Route code
// publishes through ChannelHub; the Beast side lives in channels.cpp.

#include <boost/json.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::standin {

// One connected channel as routes see it.
class ChannelPeer {
 public:
  virtual ~ChannelPeer() = default;
  virtual void send(std::string text) = 0;
  virtual void close() = 0;

  std::string topic;
  std::optional<std::int64_t> user_id;  // set once the authentication frame was accepted
  std::string username;
  std::int64_t session_id = 0;
  boost::json::object auth_frame;  // what the opener sent (`blog_id`, `tags_list`, ...)
  std::string qr_token;            // "qr-login" only
  std::string external_id;         // push listeners only
};

// The publish side for route code. A domain route that changes something announces it on the topic its
// screens listen to, for example a new post of blog 7:
//   hub.publish("new-blog-posts", [&](const ChannelPeer& p) {
//     const auto* id = p.auth_frame.if_contains("blog_id");
//     return id && *id == 7 && mayRead(*p.user_id, 7);
//   }, json::serialize(json::object{{"new_posts", 1}}));
// and a record meant for one user with publishToUser("messages", user_id, text). Only connections whose
// authentication frame was accepted receive anything.
class ChannelHub {
 public:
  void add(const std::shared_ptr<ChannelPeer>& peer);
  void remove(const ChannelPeer* peer);

  // Sends to every authenticated subscriber of `topic` that belongs to the user.
  int publishToUser(std::string_view topic, std::int64_t user_id, const std::string& text);
  // Sends to every authenticated subscriber of `topic` the filter accepts.
  int publish(std::string_view topic, const std::function<bool(const ChannelPeer&)>& filter,
              const std::string& text);
  // The waiting "qr-login" connection that was handed this QR token.
  std::shared_ptr<ChannelPeer> qrPeer(std::string_view qr_token);
  bool sessionConnected(std::int64_t session_id);
  int pushTo(std::string_view external_id, const std::string& text);
  void closeAll();
  std::size_t size() const { return peers_.size(); }
  // Live authenticated connections per topic (tests check that a client keeps no stale channels).
  boost::json::object countByTopic();

 private:
  std::vector<std::weak_ptr<ChannelPeer>> live();
  std::vector<std::weak_ptr<ChannelPeer>> peers_;
};

}  // namespace velmora::standin
