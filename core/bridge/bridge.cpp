/*
 * Answers the page's requests on the core loop. receive() moves each request text onto the loop
 * and spawns dispatch() under lifetime_. dispatch() parses the text, finds the method registered
 * under its name, awaits it and hands the reply sink one answer text, either a result or an error;
 * a cancelled request gets none. Events go out through the one event sink set last, which is
 * swapped on the loop thread where emit() reads it.
 */
#include "core/bridge/bridge.h"

#include <boost/json.hpp>
#include <iostream>

namespace velmora::core {

namespace json = boost::json;

namespace {

// Builds {id, error: {message}}. The id is null when the request had none or could not be parsed.
std::string errorAnswer(const json::value& id, std::string_view message) {
  return json::serialize(json::object{{"id", id}, {"error", json::object{{"message", message}}}});
}

}  // namespace

Bridge::Bridge(CoreLoop& loop) : loop_(loop) {}

void Bridge::registerMethod(std::string name, Method method) { methods_[std::move(name)] = std::move(method); }

void Bridge::setEventSink(Sink sink) {
  // The sink is swapped by a posted task so that it changes on the loop thread, where emit() reads
  // it.
  loop_.post([this, sink = std::move(sink)]() mutable { events_ = std::move(sink); });
}

void Bridge::receive(std::string text, Sink reply) {
  loop_.post([this, text = std::move(text), reply = std::move(reply)]() mutable {
    // Each request runs as its own coroutine on the loop's executor, so several requests can be
    // awaiting at once.
    spawn(loop_.executor(), dispatch(std::move(text), std::move(reply)), lifetime_);
  });
}

Task<void> Bridge::dispatch(std::string text, Sink reply) {
  json::value id = nullptr;
  std::string failure;
  try {
    boost::system::error_code ec;
    json::value request = json::parse(text, ec);
    // Parse errors and texts that are not objects both become "malformed request". No id is known
    // yet, so that answer carries null.
    if (ec || !request.is_object()) throw BridgeError("malformed request");
    auto& object = request.as_object();
    if (auto* found = object.if_contains("id")) id = *found;
    const auto* method_name = object.if_contains("method");
    if (!method_name || !method_name->is_string()) throw BridgeError("missing method");
    auto method = methods_.find(std::string(method_name->as_string()));
    if (method == methods_.end()) throw BridgeError("unknown method " + std::string(method_name->as_string()));
    // Missing params default to an empty object.
    json::value params = object.contains("params") ? object.at("params") : json::value(json::object{});
    // Copy the handler: a method may register others or be replaced while it runs.
    auto handler = method->second;
    json::value result = co_await handler(std::move(params));
    reply(json::serialize(json::object{{"id", id}, {"result", std::move(result)}}));
    co_return;
  } catch (const BridgeError& e) {
    failure = e.what();
  } catch (const boost::system::system_error& e) {
    // A cancellation is rethrown and gets no answer. Other system errors are answered with their
    // text.
    if (e.code() == boost::asio::error::operation_aborted) throw;
    failure = e.what();
  } catch (const std::exception& e) {
    // Unexpected failures are also written to stderr before their text is sent to the page.
    std::cerr << "velmora: bridge method failed: " << e.what() << '\n';
    failure = e.what();
  }
  // Every caught failure ends here in a single error answer carrying the request's id.
  reply(errorAnswer(id, failure));
}

void Bridge::emit(std::string_view event, json::value data) {
  // Events emitted before a page has set its sink are dropped.
  if (!events_) return;
  events_(json::serialize(json::object{{"event", event}, {"data", std::move(data)}}));
}

}  // namespace velmora::core
