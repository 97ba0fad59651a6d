/*
 * Opens realtime channels. Every authenticated opener goes through openAuthenticated, which reads
 * the chosen token, picks an available server and builds a ChannelSpec whose first frame is a JSON
 * object holding the token plus the opener's own fields. The unauthenticated opener skips the
 * token and the first frame, and takes its server from getVelmoraServer. Each opener checks the
 * abort signal after every await, yields nullptr once it has fired, and otherwise passes the spec,
 * handler, signal and options to Channel::create.
 */
#include "realtime/openers.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"
#include "core/servers/server_selection.h"

namespace velmora::realtime {

namespace json = boost::json;

namespace {

// The token is read before a server is chosen, so a missing token returns nullptr without asking
// server selection at all.
core::Task<std::shared_ptr<Channel>> openAuthenticated(core::Context& ctx, std::string topic,
                                                       json::object extra, ChannelHandler handler,
                                                       const core::AbortSignal& signal,
                                                       ChannelOptions options) {
  std::optional<std::string> token = co_await core::chosenToken(ctx);
  // Either a missing token or an abort during the token read ends the open here with nullptr.
  if (!token || signal.aborted()) co_return nullptr;
  std::string base = co_await core::getAvailableServer(ctx);
  if (signal.aborted()) co_return nullptr;
  json::object frame;
  frame["token"] = *token;
  // Extra members are merged after the token, so an extra key named "token" would replace it; the
  // openers below add only blog_id, tags_list or type.
  for (auto& [key, value] : extra) frame[key] = std::move(value);
  // The frame is serialized once into the spec, so every send of the first frame carries the same
  // text.
  ChannelSpec spec{channelUrl(base, topic), json::serialize(frame), ServerChoice::kAvailable};
  co_return Channel::create(ctx, std::move(spec), std::move(handler), signal, std::move(options));
}

}  // namespace

core::Task<std::shared_ptr<Channel>> mainSocket(core::Context& ctx, std::string topic, ChannelHandler handler,
                                                const core::AbortSignal& signal, ChannelOptions options) {
  // Nothing extra: the first frame is just {"token": ...}.
  json::object extra;
  auto channel = co_await openAuthenticated(ctx, std::move(topic), std::move(extra), std::move(handler),
                                            signal, std::move(options));
  co_return channel;
}

core::Task<std::shared_ptr<Channel>> blogSocket(core::Context& ctx, std::string topic, json::value blog_id,
                                                ChannelHandler handler, const core::AbortSignal& signal,
                                                ChannelOptions options) {
  json::object extra;
  // blog_id is passed through as any JSON value, number or text, without conversion.
  extra["blog_id"] = std::move(blog_id);
  auto channel = co_await openAuthenticated(ctx, std::move(topic), std::move(extra), std::move(handler),
                                            signal, std::move(options));
  co_return channel;
}

core::Task<std::shared_ptr<Channel>> timelineSocket(core::Context& ctx, std::string topic,
                                                    json::value tags_list, ChannelHandler handler,
                                                    const core::AbortSignal& signal, ChannelOptions options) {
  json::object extra;
  // tags_list is forwarded unchanged, whatever JSON shape the caller gives.
  extra["tags_list"] = std::move(tags_list);
  auto channel = co_await openAuthenticated(ctx, std::move(topic), std::move(extra), std::move(handler),
                                            signal, std::move(options));
  co_return channel;
}

core::Task<std::shared_ptr<Channel>> signalsSocket(core::Context& ctx, ChannelHandler handler,
                                                   const core::AbortSignal& signal, ChannelOptions options) {
  json::object extra;
  // The topic is fixed to kSignalsTopic here, so callers cannot choose it.
  extra["type"] = "auth";
  std::string topic = kSignalsTopic;
  auto channel = co_await openAuthenticated(ctx, std::move(topic), std::move(extra), std::move(handler),
                                            signal, std::move(options));
  co_return channel;
}

core::Task<std::shared_ptr<Channel>> unauthenticatedSocket(core::Context& ctx, std::string topic,
                                                           ChannelHandler handler,
                                                           const core::AbortSignal& signal,
                                                           ChannelOptions options) {
  // No token is read, so the only reason to return nullptr is an abort during server selection.
  std::string base = co_await core::getVelmoraServer(ctx);
  if (signal.aborted()) co_return nullptr;
  // std::nullopt as the first frame means no frame is sent on open.
  ChannelSpec spec{channelUrl(base, topic), std::nullopt, ServerChoice::kVelmora};
  co_return Channel::create(ctx, std::move(spec), std::move(handler), signal, std::move(options));
}

}  // namespace velmora::realtime
