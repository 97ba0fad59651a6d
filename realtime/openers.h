#pragma once

// Opening the channels of the signed-in client and of the sign-in screen. Authenticated openers read the
// chosen token once, at creation; every reconnection authenticates with that same token.

#include <boost/json/value.hpp>
#include <memory>
#include <string>

#include "core/context.h"
#include "realtime/channel.h"

namespace velmora::realtime {

inline constexpr const char* kSignalsTopic = "signals";
inline constexpr const char* kQrLoginTopic = "qr-login";

// Each returns nothing when no token is stored (authenticated openers) or when `signal` fired meanwhile, and
// raises NoServerError when no server can be selected. The channel closes when `signal` fires.

// First frame {token}.
core::Task<std::shared_ptr<Channel>> mainSocket(core::Context& ctx, std::string topic, ChannelHandler handler,
                                                const core::AbortSignal& signal, ChannelOptions options = {});
// First frame {token, blog_id}.
core::Task<std::shared_ptr<Channel>> blogSocket(core::Context& ctx, std::string topic,
                                                boost::json::value blog_id, ChannelHandler handler,
                                                const core::AbortSignal& signal, ChannelOptions options = {});
// First frame {token, tags_list}.
core::Task<std::shared_ptr<Channel>> timelineSocket(core::Context& ctx, std::string topic,
                                                    boost::json::value tags_list, ChannelHandler handler,
                                                    const core::AbortSignal& signal,
                                                    ChannelOptions options = {});
// The "signals" topic, first frame {token, type: "auth"}.
core::Task<std::shared_ptr<Channel>> signalsSocket(core::Context& ctx, ChannelHandler handler,
                                                   const core::AbortSignal& signal,
                                                   ChannelOptions options = {});
// No token and no first frame; the server comes from getVelmoraServer (sign-in by QR code, "qr-login").
core::Task<std::shared_ptr<Channel>> unauthenticatedSocket(core::Context& ctx, std::string topic,
                                                           ChannelHandler handler,
                                                           const core::AbortSignal& signal,
                                                           ChannelOptions options = {});

}  // namespace velmora::realtime
