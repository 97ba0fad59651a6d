// The conversation's part of the outbox: every text message goes through it, and what has not gone out yet
// is shown after the chat's messages, as sending, as "Waiting for connection" while no server answers, or as
// "Not sent" once the server refused it (with "Retry" and "Delete"); a row leaves as its message arrives.

#include <boost/json.hpp>
#include <chrono>

#include "messaging/outbox.h"
#include "messaging/screens/chat_screen.h"
#include "messaging/screens/screen_json.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

namespace {

constexpr const char* kOutboxRowPrefix = "outbox:";

std::int64_t nowSeconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void ChatScreen::listenToOutbox() {
  if (!deps_.outbox) return;
  std::weak_ptr<ViewModel> weak = weak_from_this();
  outbox_listener_ = deps_.outbox->listen([weak](const OutboxEvent& event) {
    auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
    if (!self || self->signal().aborted()) return;
    self->onOutbox(event);
  });
}

void ChatScreen::onOutbox(const OutboxEvent& event) {
  if (!event.chat_id.empty() && event.chat_id != chat_id_) return;
  if (event.sent) {
    auto record = *event.sent;
    if (record.content.isEncrypted() && record.json.contains("content"))
      record.setContent(decrypt(record.json.at("content")));
    upsertShown(std::move(record));
  }
  if (loaded_) publishAll();
}

bool ChatScreen::outboxHoldsThisChat() const { return deps_.outbox && deps_.outbox->holdsFor(chat_id_); }

Task<bool> ChatScreen::keepInOutbox(json::value content, bool tried) {
  if (!deps_.outbox) co_return false;
  auto outbox = deps_.outbox;
  OutboxEntry entry{.chat_id = chat_id_,
                    .client_id = clientIdOf(content),
                    .content = std::move(content),
                    .created_at = nowSeconds(),
                    .failed = false,
                    .tried = tried};
  if (entry.client_id.empty()) entry.client_id = newClientId();
  try {
    co_await outbox->add(std::move(entry));
  } catch (const std::exception& e) {
    if (core::detail::isCancellation(std::current_exception())) throw;
    // Not kept (the store refused it): the composer keeps the text instead.
    cc_.context.log(json::object{{"error", e.what()}}, "keeping the message in the outbox failed");
    co_return false;
  }
  co_return true;
}

void ChatScreen::appendOutboxRows(json::array& rows, const RowContext& rc) const {
  if (!deps_.outbox) return;
  std::size_t shown = 0;
  for (const auto& entry : deps_.outbox->entriesOf(chat_id_)) {
    // An entry whose message is here already went out; its row leaves with the next change.
    if (list_.hasClientId(entry.client_id) || entry.client_id == in_flight_) continue;
    MessageRecord record;
    record.message_id = kOutboxRowPrefix + entry.client_id;
    record.chat = chat_id_;
    record.author = username_;
    record.creation_datetime = entry.created_at;
    record.has_content = true;
    record.json = json::object{{"message_id", record.message_id}, {"author", username_}};
    record.setContent(entry.content);
    // Placed after every message of the chat, whatever part of it the window holds.
    auto row = messageRow(record, list_.size() + shown++, rc);
    // "sending" while a server answers (drawn as a clock only), "waiting" while none does.
    row["outbox"] = entry.failed ? "failed" : deps_.outbox->offline() ? "waiting" : "sending";
    row["outbox_id"] = entry.client_id;
    row["menu"] = false;
    row["readers"] = json::array{};
    row["reactions"] = json::array{};
    rows.emplace_back(std::move(row));
  }
}

Task<bool> ChatScreen::outboxAct(const std::string& action, const json::object& args) {
  if (action != "outbox_retry" && action != "outbox_delete") co_return false;
  if (!deps_.outbox) co_return true;
  auto outbox = deps_.outbox;
  const auto client_id = screen::textMember(args, "client_id");
  if (client_id.empty()) co_return true;
  if (action == "outbox_retry") {
    co_await outbox->retry(chat_id_, client_id);
  } else {
    co_await outbox->remove(chat_id_, client_id);
  }
  co_return true;
}

}  // namespace velmora::messaging
