#pragma once

// Internal to the stand-in's .cpp files: runs one accepted meeting socket (signalling or hand-off).

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <string>

#include "standin/meeting.h"

namespace velmora::standin {

boost::asio::awaitable<void> runMeetingSocket(
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws,
    boost::beast::http::request<boost::beast::http::string_body> upgrade, std::string path, MeetingHub& hub);

}  // namespace velmora::standin
