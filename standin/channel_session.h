#pragma once

// Internal to the stand-in's .cpp files: runs one accepted WebSocket connection.

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <boost/beast/ssl.hpp>
#include <string>

#include "standin/backend.h"
#include "standin/channels.h"

namespace velmora::standin {

// Topics a client may open at "/ws/<topic>/"; the push stand-in listens at "/__standin/push/".
bool isChannelTopic(std::string_view topic);
inline constexpr std::string_view kPushTopic = "__push";

boost::asio::awaitable<void> runChannel(boost::beast::websocket::stream<boost::beast::tcp_stream> ws,
                                        boost::beast::http::request<boost::beast::http::string_body> upgrade,
                                        std::string topic, Backend& backend, ChannelHub& hub);
boost::asio::awaitable<void> runChannel(
    boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>> ws,
    boost::beast::http::request<boost::beast::http::string_body> upgrade, std::string topic, Backend& backend,
    ChannelHub& hub);

}  // namespace velmora::standin
