#pragma once

// Encrypted content of secure chats and private blogs: the wrapped key maps the server hands out, the
// chat key they carry for this device, and content objects sealed as {encrypt_data: CipherEnvelope}.
//
// A content that cannot be decrypted stays as received and the failure is logged without key or plaintext;
// nothing here ever writes to the store.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"
#include "e2ee/key_directory.h"
#include "e2ee/rsa_keys.h"

namespace velmora::e2ee {

// KeyFingerprint -> wrapped key, one entry per public key of one user.
using WrappedKeyMap = boost::json::object;

// A `specific_key` as delivered: the object itself, its JSON text, or that text written with single quotes.
// Nothing when it cannot be read as an object.
std::optional<WrappedKeyMap> parseWrappedKeyMap(const boost::json::value& specific_key);

// The wrapped key stored under the fingerprint of `own_public_jwk`, or nothing.
std::optional<std::string> ownEntry(const boost::json::value& specific_key, std::string_view own_public_jwk);
// The same with the stored public key; nothing without one.
Task<std::optional<std::string>> ownEntry(core::Context& ctx, boost::json::value specific_key);

// {encrypt_data: envelope of the content's JSON text, AES-256-CBC under the key bytes, fresh IV}.
boost::json::object encryptContent(const boost::json::value& content, const ChatKey& key);
// The plain content when `content` carries `encrypt_data`, else `content` unchanged. A failed decryption
// (malformed envelope, wrong key, not UTF-8, not JSON) returns `content` unchanged and is logged to `log`.
boost::json::value decryptContent(const boost::json::value& content, const ChatKey& key,
                                  core::DiagnosticLog* log = nullptr);
// The `content` member of every item decrypted with one key.
boost::json::array decryptContents(boost::json::array items, const ChatKey& key,
                                   core::DiagnosticLog* log = nullptr);

// The chat (or blog) key of a record: own entry of its `specific_key`, unwrapped with the own private key.
// Nothing when there is no `specific_key`, no own entry, no stored private key or the unwrap fails.
Task<std::optional<ChatKey>> chatKeyOf(core::Context& ctx, boost::json::value record);
// The same for one wrapped key text (the own entry of a map).
Task<std::optional<ChatKey>> unwrapOwn(core::Context& ctx, std::optional<std::string> wrapped);

// Raised when content would go into a secure chat (or one with a `specific_key`) whose key this device cannot
// obtain: such content is never sent in the clear, and the caller keeps it.
class ChatKeyUnavailable : public std::runtime_error {
 public:
  ChatKeyUnavailable() : std::runtime_error("the chat key is not available on this device") {}
};

// How content may go into one chat from this device: in the clear (a chat without a key), sealed with the
// chat's key, or not at all. A secure chat whose key this device lacks, and a chat whose record (and so
// whose key state) is not known yet, are closed: nothing carrying content leaves the device for them.
class ContentSeal {
 public:
  static ContentSeal clear() { return ContentSeal(Kind::kClear, std::nullopt); }
  static ContentSeal withKey(ChatKey key) { return ContentSeal(Kind::kKey, std::move(key)); }
  static ContentSeal closed() { return ContentSeal(Kind::kClosed, std::nullopt); }
  // From what is known of a chat: its record (nothing while unknown) and the key unwrapped from it.
  static ContentSeal forChat(const std::optional<boost::json::value>& record,
                             const std::optional<ChatKey>& key);

  // The content as it may leave the device: sealed ({encrypt_data}), unchanged, or nothing when closed.
  std::optional<boost::json::value> seal(const boost::json::value& content) const;
  bool isClosed() const { return kind_ == Kind::kClosed; }
  // The key for reading the chat's content, when there is one.
  const std::optional<ChatKey>& key() const { return key_; }

 private:
  enum class Kind { kClear, kKey, kClosed };
  ContentSeal(Kind kind, std::optional<ChatKey> key) : kind_(kind), key_(std::move(key)) {}
  Kind kind_;
  std::optional<ChatKey> key_;
};

// Whether a chat (or blog) record takes a key: `is_secure` or a `specific_key`.
bool needsKey(const boost::json::value& record);

// The content to send into the chat of `record`: {encrypt_data} under its chat key; unchanged for a chat
// without `is_secure` and without `specific_key`. Throws ChatKeyUnavailable when the chat needs a key this
// device does not have.
Task<boost::json::value> encryptContentForChat(core::Context& ctx, boost::json::value content,
                                               boost::json::value record);

// Unwraps the key once and decrypts every item's `content`; the items unchanged without a wrapped key, a
// private key or a working unwrap.
Task<boost::json::array> decryptList(core::Context& ctx, boost::json::array items,
                                     std::optional<std::string> wrapped_key);
// Items shown outside their chat or blog (timelines, categories): each with its own `specific_key`.
Task<boost::json::array> decryptItemsWithOwnKeys(core::Context& ctx, boost::json::array items);
// Bookmark entries: each of `bookmarked_message`, `bookmarked_post`, `bookmarked_comment` with its own key.
Task<boost::json::array> decryptBookmarks(core::Context& ctx, boost::json::array items);

// The participants key map {username: {fingerprint: wrapped key}} for every key of every user the directory
// knows. Empty result when the request could not start or was cancelled; a bad public key raises KeyError.
Task<std::optional<boost::json::object>> buildParticipantsKeys(core::Context& ctx,
                                                               std::vector<std::string> usernames,
                                                               ChatKey key, const core::AbortSignal& signal);
// The same from keys already fetched.
boost::json::object participantsKeys(const std::map<std::string, std::vector<UserPublicKey>>& keys,
                                     const ChatKey& key);

// Every entry's `symmetric_key` unwrapped with the current private key and wrapped for `new_public_jwk`.
// Raises KeyError when there is no private key or an entry does not unwrap: a rotation must not drop a key.
Task<boost::json::array> rewrap(core::Context& ctx, boost::json::array entries, std::string new_public_jwk);
boost::json::array rewrapWith(boost::json::array entries, const RsaKey& private_key,
                              const RsaKey& new_public_key);

}  // namespace velmora::e2ee
