#include "messaging/message_list.h"

#include <algorithm>
#include <boost/json.hpp>

#include "core/log/diagnostic_log.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

constexpr std::string_view kAuthenticationSuccessful = "Authentication successful.";
constexpr std::string_view kTokenInvalid = "Token is invalid or expired.";
constexpr std::string_view kEmptyUpdate = "[]";

// Ids compare as numbers when both are numbers (so "10" follows "9"), else as texts.
bool idLess(const MessageRecord& a, const MessageRecord& b) {
  const auto na = a.idNumber(), nb = b.idNumber();
  if (na && nb) return *na < *nb;
  return a.message_id < b.message_id;
}

}  // namespace

MessageList::Change MessageList::upsert(MessageRecord message) {
  if (auto* listed = find(message.message_id)) {
    *listed = std::move(message);
    return Change::kReplaced;
  }
  const auto at = std::upper_bound(messages_.begin(), messages_.end(), message, idLess);
  messages_.insert(at, std::move(message));
  return Change::kInserted;
}

const MessageRecord* MessageList::find(std::string_view message_id) const {
  const auto it = std::find_if(messages_.begin(), messages_.end(),
                               [&](const MessageRecord& m) { return m.message_id == message_id; });
  return it == messages_.end() ? nullptr : &*it;
}

MessageRecord* MessageList::find(std::string_view message_id) {
  return const_cast<MessageRecord*>(std::as_const(*this).find(message_id));
}

std::optional<MessageRecord> frameForChat(std::string_view text, std::string_view open_chat_id,
                                          core::DiagnosticLog* log) {
  if (text == kAuthenticationSuccessful || text == kTokenInvalid || text == kEmptyUpdate) return std::nullopt;
  boost::system::error_code ec;
  const json::value value = json::parse(text, ec);
  if (ec) {
    if (log) (*log)(json::object{{"topic", "messages"}}, "frame is not JSON; ignored");
    return std::nullopt;
  }
  if (!value.is_object() || !value.as_object().contains("content")) return std::nullopt;
  // The chat is checked before anything else is read, so another chat's record is never decrypted with the
  // open chat's key.
  const auto chat = idText(value.as_object().if_contains("chat"));
  if (!chat || *chat != open_chat_id) return std::nullopt;
  if (value.as_object().at("content").is_null()) return std::nullopt;
  try {
    return MessageRecord::fromJson(value);
  } catch (const RecordError& error) {
    if (log) (*log)(json::object{{"topic", "messages"}}, std::string("frame ignored: ") + error.what());
    return std::nullopt;
  }
}

FrameEffect applyFrameRecord(MessageList& list, MessageRecord record) {
  if (record.content.isAction()) {
    return record.content.action == "deleted chat" ? FrameEffect::kLeaveChat : FrameEffect::kReloadChat;
  }
  // A deletion carries an empty content; it still replaces the listed message so that it shows as deleted
  // rather than staying readable until the chat is opened again.
  if (record.is_deleted && list.find(record.message_id) != nullptr) {
    list.upsert(std::move(record));
    return FrameEffect::kReplaced;
  }
  if (!record.content.isListable()) return FrameEffect::kIgnore;
  return list.upsert(std::move(record)) == MessageList::Change::kReplaced ? FrameEffect::kReplaced
                                                                          : FrameEffect::kInserted;
}

FrameEffect handleMessagesFrame(MessageList& list, std::string_view text, std::string_view open_chat_id,
                                const std::function<json::value(const json::value&)>& decrypt,
                                core::DiagnosticLog* log) {
  auto record = frameForChat(text, open_chat_id, log);
  if (!record) return FrameEffect::kIgnore;
  if (record->content.isEncrypted() && decrypt) record->setContent(decrypt(record->json.at("content")));
  return applyFrameRecord(list, std::move(*record));
}

}  // namespace velmora::messaging
