// The conversation of a peer-to-peer chat: its messages travel over the data channel of the session's peer
// connection and live only in this screen's list.
#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>

#include "core/store/device_key.h"
#include "messaging/message_list.h"
#include "messaging/p2p/p2p_chat_store.h"
#include "messaging/screens/chat_screen.h"
#include "messaging/uploads.h"

namespace velmora::messaging {

namespace json = boost::json;
using core::Task;

namespace {
// Passed to scrollTo when a peer message is newly inserted while the reader sits at the bottom;
// submitPoll passes the same 500 as a literal.
constexpr auto kScrollAfterPeerMessage = 500;
constexpr const char* kUploadFailedNotice = "chat.chat.the_file_could_not_be_uploaded_try_again";
}  // namespace

// False while chat_ is not loaded, so a chat counts as peer-to-peer only once its record says so.
bool ChatScreen::peerChat() const { return chat_ && chat_->is_p2p; }

// Gets the store lazily from the deps_.p2p factory, attaches this screen's receiver, opens the
// connection as creator or as member, then reads whether the channel is open and republishes the
// composer. Failures other than cancellation are only logged.
Task<void> ChatScreen::openPeer() {
  if (!p2p_) p2p_ = deps_.p2p ? deps_.p2p() : nullptr;
  if (!p2p_) co_return;
  // The session may not have named its user to the store yet.
  if (p2p_->username().empty() && !username_.empty()) p2p_->setUsername(username_);
  // A zero id means no receiver is attached, so calling openPeer again registers no second
  // receiver; leavePeer resets the id to zero.
  if (p2p_receiver_ == 0) {
    // The callbacks hold only a weak reference, and the abort check stops delivery once the screen
    // has gone.
    std::weak_ptr<ViewModel> weak = weak_from_this();
    p2p_receiver_ = p2p_->attach(
        chat_id_, p2p::P2PReceiver{.on_message =
                                       [weak](std::string text) {
                                         auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
                                         if (self && !self->signal().aborted()) self->onPeerMessage(text);
                                       },
                                   .on_state =
                                       [weak](bool open) {
                                         auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
                                         if (self && !self->signal().aborted()) self->onPeerState(open);
                                       }});
  }
  // Taken before the await; each check after an await keeps the coroutine from touching the screen
  // once it has been aborted.
  const auto alive = signal().watch();
  auto store = p2p_;
  try {
    if (isCreator()) {
      co_await store->openAsCreator(chat_id_);
    } else {
      // Each participant object can add both its "user" and its "username" string, and the creator
      // is added after them, so the list can repeat a name; entries that are not objects are
      // skipped.
      std::vector<std::string> members;
      for (const auto& p : participants_) {
        if (!p.is_object()) continue;
        for (const char* member : {"user", "username"}) {
          if (const auto* name = p.as_object().if_contains(member); name && name->is_string()) {
            members.emplace_back(name->as_string());
          }
        }
      }
      if (chat_ && !chat_->creator.empty()) members.push_back(chat_->creator);
      co_await store->openAsMember(chat_id_, std::move(members));
    }
  } catch (const std::exception& e) {
    // Cancellation propagates; any other error falls through to channelOpen below, so the composer
    // still shows the channel's real state.
    if (core::detail::isCancellation(std::current_exception())) throw;
    if (alive.aborted()) co_return;
    cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}},
                    "opening the direct connection failed");
  }
  if (alive.aborted()) co_return;
  // sendToPeer refuses to send while this is false.
  p2p_open_ = store->channelOpen(chat_id_);
  publishComposer();
}

void ChatScreen::onPeerState(bool open) {
  // A repeated report of the same state does not republish the composer.
  if (p2p_open_ == open) return;
  p2p_open_ = open;
  publishComposer();
}

void ChatScreen::onPeerMessage(const std::string& text) {
  auto record = frameForChat(text, chat_id_, &cc_.context.log);
  // An empty result means the text gave no record for this chat, and it is dropped.
  if (!record) return;
  // Only the chat's other members write here, and a message is replaced only by its own author.
  const auto* entry = p2p_ ? p2p_->getChat(chat_id_) : nullptr;
  // The author must be a participant of the store's entry for the chat; if the store has no such
  // entry, the message is dropped.
  if (entry == nullptr || std::find(entry->participants.begin(), entry->participants.end(), record->author) ==
                              entry->participants.end())
    return;
  // A shown message with the same id but another author is left untouched.
  if (const auto shown = list_.find(record->message_id); shown && shown->author != record->author) return;
  if (record->content.isEncrypted()) record->setContent(decrypt(record->json.at("content")));
  // Checked after decryption, because only the decrypted content shows whether it is an action or
  // has anything to display.
  if (record->content.isAction() || !record->content.hasDisplayable()) return;
  // Read before the upsert, so the scroll decision uses where the reader was when the message
  // arrived.
  const bool was_at_bottom = at_bottom_;
  const auto id = record->message_id;
  const bool window_at_end = windowAtEnd();
  const auto change = upsertShown(std::move(*record));
  publishRows({id});
  // Only a new message scrolls; an edit that replaces a shown one never does, and neither does one
  // arriving while the reader is scrolled up.
  if (change == MessageList::Change::kInserted && was_at_bottom && window_at_end)
    scrollTo("bottom", kScrollAfterPeerMessage);
}

// body is what travels over the channel; plain is what this screen shows. An edit reuses the
// edited message's JSON with the new content and is_edited set; a new message gets a random id and
// a creation time rounded to whole seconds, e.g. 100.6 s becomes 101.
Task<bool> ChatScreen::sendToPeer(json::value body, json::value plain, std::optional<MessageRecord> edited) {
  json::object m;
  if (edited) {
    m = edited->json;
    m["content"] = std::move(body);
    m["is_edited"] = true;
  } else {
    const auto alive = signal().watch();
    // A stored avatar that is not a string is sent as "".
    const json::value avatar = co_await cc_.context.store.read("stored_account_avatar");
    if (alive.aborted()) co_return false;
    const auto now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    m = json::object{{"message_id", core::randomUuid()},
                     {"chat_name", chat_ ? chat_->chat_name : std::string()},
                     {"chat", chat_ && chat_->json.contains("chat_id") ? chat_->json.at("chat_id")
                                                                       : json::value(chat_id_)},
                     {"author", username_},
                     {"author_avatar", avatar.is_string() ? avatar : json::value("")},
                     {"content", std::move(body)},
                     {"creation_datetime", static_cast<std::int64_t>(std::llround(now))}};
  }
  // Not sent, and not shown, while the channel is closed.
  if (!p2p_ || !p2p_open_ || !p2p_->send(chat_id_, json::serialize(m))) {
    notice(kNoPeerConnectionNotice);
    co_return false;
  }
  // The shown record takes its fields from m but gets plain as its content, so the local row shows
  // readable text whatever body carried.
  auto record = MessageRecord::fromJson(m);
  record.setContent(plain);
  message(std::move(record), false);
  co_return true;
}

// Returns the media items in the order of pending, or nullopt on the first failed upload. Files
// already uploaded are cached in peer_uploaded by attachment id, so a second attempt uploads only
// the rest.
Task<std::optional<json::array>> ChatScreen::uploadForPeer(std::vector<PendingAttachment> pending) {
  const auto alive = signal().watch();
  std::weak_ptr<ViewModel> weak = weak_from_this();
  json::array media;
  for (const auto& attachment : pending) {
    if (const auto done = composer_.peer_uploaded.find(attachment.id);
        done != composer_.peer_uploaded.end()) {
      media.emplace_back(done->second);
      continue;
    }
    // The composer shows each file's progress as the uploads of a conversation do.
    progress_[attachment.id] = {0.0, 0.0};
    publishComposer();
    auto progress = [weak, id = attachment.id](double value, double buffer) {
      auto self = std::static_pointer_cast<ChatScreen>(weak.lock());
      if (!self || self->signal().aborted()) return;
      self->progress_[id] = {value, buffer};
      self->publishComposer();
    };
    ChunkProgress start;  // named: see CONVENTIONS on braced temporaries
    std::function<void(const ChunkProgress&)> stored;
    std::string link;
    try {
      link = co_await uploadAttachmentChunks(cc_.context, deps_.attachments_dir, attachment, start, progress,
                                             stored, signal());
    } catch (const std::exception& e) {
      if (core::detail::isCancellation(std::current_exception())) throw;
      // The link stays empty, so the failure is handled below as an upload that returned nothing.
      if (alive.aborted()) co_return std::nullopt;
      cc_.context.log(json::object{{"error", e.what()}, {"chat_id", chat_id_}, {"item", attachment.id}},
                      "uploading a file of a direct message failed");
    }
    if (alive.aborted()) co_return std::nullopt;
    // Progress is dropped on success and on failure alike.
    progress_.erase(attachment.id);
    if (link.empty()) {
      publishComposer();
      notice(std::string(kUploadFailedNotice));
      co_return std::nullopt;
    }
    json::object item{{"id", attachment.id},
                      {"type", attachment.type},
                      {"url", link},
                      {"status", "uploaded"},
                      {"name", sentFileName(attachment.file_name, attachment.file_type)}};
    composer_.peer_uploaded[attachment.id] = item;
    media.emplace_back(std::move(item));
  }
  publishComposer();
  co_return media;
}

void ChatScreen::forgetPeerFiles(std::vector<PendingAttachment> files) {
  for (auto& file : files) {
    auto uploads = uploads_;
    // Each file is removed by its own task through run, which reports a failure under the given
    // text.
    run(uploads->removeAttachment(std::move(file)), "removing the chunk files of a sent file failed");
  }
}

void ChatScreen::leavePeer() {
  if (p2p_ && p2p_receiver_ != 0) p2p_->detach(p2p_receiver_);
  // Reset so a later openPeer attaches again.
  p2p_receiver_ = 0;
}

}  // namespace velmora::messaging
