#pragma once

// "Chat": one conversation. Opening loads the chat record (and its key), the messages, the participants,
// clears the chat's notifications and listens on the "messages" channel; the list is published as keyed
// rows ready to draw (text already cleaned into element trees, dates formatted, who may do what decided).
// The composer's text lives here too: the view sends every change and the keys that send or save.
//
// View actions: "composer" {html}, "send", "cancel" (edit or quote), "quote"/"reply"/"edit"/"delete"
// {message_id}, "visible" {last, at_bottom}, "menu" (the chat menu), "message_menu" {message_id}, "join",
// "refresh", "title", "author" {username}, "window" {edge: "before" | "after"} (the view nears an edge of the
// published rows), "jump" {message_id} (a quoted message: the rows move to it), "reaction" {message_id} (the own one, removed), "attach"
// {path, name, type} and "detach" {id}; sheet and alert buttons come back as "<verb>" or "<verb>:<id>".
// Polls: "poll_form" {question?, description?, anonymous?, multiple?}, "poll_option_add" {text},
// "poll_option_remove" {index}, "poll_done", "poll_close", "poll_select" {message_id, option_id}, "poll_vote"
// {message_id}, "poll_result_close", "poll_voter" {username}, "poll_edit_add" {text}, "poll_edit_remove"
// {option_id}, "poll_edit_close". A message's tags and history: "tags_input" {text}, "tags_add",
// "tags_remove" {tag}, "tags_close", "history_close". The shared forward and reactions dialogs take their
// own actions ("forward_*", "reactions_*", blogs/dialogs/).
// Messages waiting in the outbox are rows too ("outbox": "sending" | "waiting" | "failed"): "outbox_retry"
// and "outbox_delete" {client_id} act on them. "send" carries {enter: true} when Enter asked for it: the
// screening gate treats the key and the buttons differently (composer_screening.h).

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "blogs/dialogs/forward_dialog.h"
#include "blogs/dialogs/reactions_dialog.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "e2ee/encrypted_content.h"
#include "e2ee/rsa_keys.h"
#include "messaging/message_list.h"
#include "messaging/poll_rules.h"
#include "messaging/read_position.h"
#include "messaging/records.h"
#include "messaging/screens/composer_screening.h"
#include "messaging/screens/message_rows.h"
#include "messaging/screens/view_transfers.h"
#include "messaging/uploads.h"

namespace velmora::i18n {
class DateFormatter;
}
namespace velmora::realtime {
class Channel;
}
namespace velmora::messaging::p2p {
class P2PChatStore;
}

namespace velmora::messaging {

class ScreeningWorker;
class Outbox;
struct OutboxEntry;
struct OutboxEvent;

inline constexpr const char* kChatRoute = "Chat";
// Shown in the composer of a secure chat whose key this device cannot unwrap: nothing can be sent there.
inline constexpr const char* kNoChatKeyNotice = "chat.chat.no_key_for_this_secure_chat";
// Shown in the composer of a peer-to-peer chat while no direct connection to the others is open.
inline constexpr const char* kNoPeerConnectionNotice =
    "chat.chat.there_is_no_direct_connection_the_other_members_must_be_online";
// A conversation that could not load (no server answered) tries again this often until it has.
inline constexpr std::chrono::milliseconds kChatRetryPeriod{10000};
// The newest messages of a conversation kept for a start without a server.
inline constexpr std::size_t kCachedMessages = 50;
// The conversation publishes a window of its messages around what is on screen, never the whole chat: at most
// this many rows, moved by a step as the person nears either edge ("window" in the state says whether there
// are more before or after).
inline constexpr std::size_t kWindowRows = 300;
inline constexpr std::size_t kWindowStep = 100;

struct ChatScreenDeps {
  const i18n::DateFormatter& dates;
  std::filesystem::path attachments_dir;  // chunk files of pending uploads
  ScreeningWorker* screening = nullptr;   // judges the composer text; none: every text is allowed
  std::shared_ptr<Outbox> outbox;         // keeps text until a server has it; none: sent directly
  // The peer-to-peer chats of the signed-in session (none: peer-to-peer chats cannot connect).
  std::function<std::shared_ptr<p2p::P2PChatStore>()> p2p;
};

// "call_" + milliseconds + "_" + username + "_" + a random base-36 text.
std::string callRoomName(std::int64_t now_ms, std::string_view username, double random_fraction);

class ChatScreen : public core::ViewModel {
 public:
  ChatScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
             ChatScreenDeps deps, const core::ScreenArgs& args);
  ~ChatScreen() override;

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const MessageList& messages() const { return list_; }
  const std::optional<ChatRecord>& chat() const { return chat_; }

 private:
  struct Composer {
    std::string html;
    bool editing = false;
    std::string edit_id;
    std::optional<MessageRecord> quote;
    std::vector<boost::json::object> attachments;  // media items kept from the message being edited
    std::vector<PendingAttachment> pending;        // files prepared for upload
    std::optional<std::filesystem::path> voice;    // a finished voice recording (a WAV file)
    // Pending files of a peer-to-peer message already in the media store (id -> their media item): a send
    // that found the channel closed does not upload them again.
    std::map<std::string, boost::json::object> peer_uploaded;
    bool busy = false;
  };

  core::Task<void> open(bool full);
  core::Task<void> loadChat(bool from_server);
  core::Task<void> loadMessages();
  core::Task<void> loadParticipants(bool from_server);
  core::Task<void> clearNotifications();
  core::Task<void> openChannel();
  core::Task<void> resumeUploads();
  // Loading again after a failed load or a lost channel: what the server holds now replaces what is shown.
  void armRetry();
  core::Task<void> recover();
  void onChannelOpen();
  void applyEntryQuery();

  core::Task<void> send();
  core::Task<void> saveEdit();
  void startEdit(const MessageRecord& message);
  void startQuote(const MessageRecord& message);
  void startReply(const MessageRecord& message);
  void clearComposer();
  // The composer's screening gate: its hooks, what it adds to the published composer, and the wait for the
  // screening of the text about to be sent (false, and the reason shown, when it may not go).
  ComposerScreeningHooks screeningHooks();
  void addScreening(boost::json::object& composer) const;
  core::Task<bool> screeningAllows(bool enter);
  core::Task<void> deleteMessage(std::string message_id);
  core::Task<void> join();
  core::Task<void> leave();
  core::Task<void> makeCall();
  core::Task<void> toggleFavorite();
  core::Task<void> toggleMute();
  core::Task<void> markRead();
  core::Task<void> removeOwnReaction(std::string message_id);
  core::Task<void> runVerb(std::string verb, std::string id);
  void showChatMenu();
  void showMessageMenu(const MessageRecord& message);
  void onFrame(std::string text);
  void onVisible(std::string last, bool at_bottom);
  void armReadTimer();
  core::Task<void> attach(std::filesystem::path path, std::string name, std::string type);
  // A file sent by the view in parts (a page cannot hand over a path): written to a file of its own, then
  // prepared like any other.
  core::Task<boost::json::value> receiveFile(std::string step, boost::json::object args);
  void startUploads(const MessageRecord& message, std::vector<PendingAttachment> pending);
  // A voice recording arrives from the view as 16-bit PCM in parts and is kept as a WAV file.
  core::Task<boost::json::value> receiveVoice(std::string step, boost::json::object args);
  void dropVoice();

  // Polls (chat_screen_polls.cpp): the create dialog, voting, the results sheet and the options editor.
  core::Task<bool> pollAct(const std::string& action, const boost::json::object& args);
  void openPollForm();
  void publishPollForm();
  core::Task<void> submitPoll();
  core::Task<void> votePoll(std::string message_id);
  core::Task<void> refetchMessage(std::string message_id);
  core::Task<void> showPollResults(std::string message_id);
  void showPollEditor(std::string message_id);
  core::Task<void> addOptionToPoll(std::string text);
  core::Task<void> removeOptionFromPoll(std::string option_id);
  core::Task<void> deletePollOf(std::string message_id);
  std::string pollIdOf(const std::string& message_id) const;

  // The outbox (chat_screen_outbox.cpp): what this chat has waiting, shown after its messages.
  void listenToOutbox();
  void onOutbox(const OutboxEvent& event);
  // Keeps the composer's message in the outbox; `tried` when a request for it may have reached a server.
  core::Task<bool> keepInOutbox(boost::json::value content, bool tried);
  bool outboxHoldsThisChat() const;
  void appendOutboxRows(boost::json::array& rows, const RowContext& rc) const;
  core::Task<bool> outboxAct(const std::string& action, const boost::json::object& args);

  // Message actions (chat_screen_actions.cpp): copy, share, history, tags, forward, reactions and saving
  // the media.
  core::Task<void> messageAction(std::string verb, std::string id);
  core::Task<void> saveMedia(std::string id);
  blogs::DialogHost dialogHost();
  core::Task<void> loadTags();
  void publishTags();
  core::Task<bool> tagAct(const std::string& action, const boost::json::object& args);

  // Peer-to-peer chats (chat_screen_p2p.cpp): the connection made or answered on opening, the messages
  // that come over it, and sending (a new message or an edited one, whole) over it.
  core::Task<void> openPeer();
  void onPeerMessage(const std::string& text);
  void onPeerState(bool open);
  bool peerChat() const;
  core::Task<bool> sendToPeer(boost::json::value body, boost::json::value plain,
                              std::optional<MessageRecord> edited);
  // The composer's files go to the media store before their message goes over the channel: their media
  // items (uploaded, with their names) in the composer's order, or nothing when one failed (said in a
  // notice; the composer keeps its files).
  core::Task<std::optional<boost::json::array>> uploadForPeer(std::vector<PendingAttachment> pending);
  // Once their message went: the chunk files of its uploaded files.
  void forgetPeerFiles(std::vector<PendingAttachment> files);
  void leavePeer();

  boost::json::value decrypt(const boost::json::value& content) const;
  // How content goes into this chat now: closed while the record (and so the key state) is not known or the
  // key is missing.
  e2ee::ContentSeal seal() const;
  std::optional<boost::json::value> sealed(const boost::json::value& content) const;
  // Loaded, the record known and nothing missing: the composer may send.
  bool writable() const;
  void message(MessageRecord record, bool scroll_if_at_bottom);
  void publishChat();
  void publishComposer();
  void publishAll();
  void publishRows(const std::vector<std::string>& ids);
  // The window of published rows (chat_screen_window.cpp): placed around a message or at the end, moved by
  // the view's requests, kept in step with insertions; only the difference goes to the view.
  std::optional<std::size_t> indexOf(std::string_view message_id) const;
  bool inWindow(std::string_view message_id) const;
  bool windowAtEnd() const { return win_end_ >= list_.size(); }
  void placeWindow(std::optional<std::size_t> around);
  void clampWindow();
  void moveWindow(std::size_t begin, std::size_t end);
  void publishWindowState();
  void stepWindow(const std::string& edge);
  // After the list was replaced: the same messages stay in the window where they still exist.
  struct WindowAnchor {
    std::string first;
    std::string last;
    bool at_end = true;
  };
  WindowAnchor windowAnchor() const;
  void restoreWindow(const WindowAnchor& anchor);
  // Puts a message into the list and keeps the window on its messages (see windowTakes).
  MessageList::Change upsertShown(MessageRecord record);
  void windowTakes(const std::string& id, bool window_was_at_end);
  core::Task<void> showCachedMessages();
  // How this chat's list is kept: where a long one's records go, and how they are decrypted when read back.
  MessageListOptions listOptions() const;
  RowContext rowContext() const;
  void scrollTo(std::string target, int delay_ms);
  void notice(std::string key);
  bool subscribed() const;
  bool isCreator() const;

  core::ClientContext& cc_;
  ChatScreenDeps deps_;
  core::ScreenArgs args_;
  std::string chat_id_;
  std::string username_;
  std::optional<ChatRecord> chat_;
  std::optional<e2ee::ChatKey> key_;
  bool key_missing_ = false;  // a secure chat whose key this device cannot unwrap
  MessageList list_;
  std::size_t win_begin_ = 0;  // the published rows: list_ [win_begin_, win_end_), outbox rows at the end
  std::size_t win_end_ = 0;
  bool window_placed_ = false;
  std::set<std::string> published_;  // the message ids the view holds
  std::int64_t unread_ = 0;
  boost::json::array participants_;
  std::vector<std::string> call_participants_;
  bool previews_ = true;
  bool loaded_ = false;
  bool load_failed_ = false;  // some part of the last load got no answer from any server
  int channel_opens_ = 0;
  std::unique_ptr<core::AbortSignal> retry_;
  bool at_bottom_ = true;
  std::string own_last_;  // the row that shows the readers
  Composer composer_;
  ReadPositionTracker read_;
  std::unique_ptr<core::AbortSignal> read_timer_;
  std::shared_ptr<realtime::Channel> channel_;
  std::shared_ptr<MessageUploads> uploads_;
  std::map<std::string, std::pair<double, double>> progress_;  // item id -> value, buffer
  ViewTransfers transfers_;
  std::optional<PollForm> poll_form_;
  std::map<std::string, PollSelection> poll_selections_;  // message id -> the choice before "Vote"
  std::set<std::string> poll_voting_;
  std::string poll_edit_message_;  // the message whose poll's options are being edited
  int clipboard_seq_ = 0;
  std::string tags_message_;  // the message whose tags are shown
  std::vector<std::string> tags_;
  std::string tags_field_ = "#";
  int scroll_seq_ = 0;
  int composer_revision_ = 0;
  int notice_seq_ = 0;
  ComposerScreening screening_;
  std::unique_ptr<blogs::ForwardDialog> forward_;
  std::unique_ptr<blogs::ReactionsDialog> reactions_;
  bool saving_media_ = false;
  int outbox_listener_ = 0;
  std::string in_flight_;  // the composer's message on its first try: not a row yet
  std::shared_ptr<p2p::P2PChatStore> p2p_;
  std::uint64_t p2p_receiver_ = 0;
  bool p2p_open_ = false;
};

}  // namespace velmora::messaging
