/*
 * Holds one conversation's messages as small entries ordered by id, with each full record either
 * kept in memory or, for long answers, enciphered into an unnamed file and read back on demand
 * through a small recently-used cache. fromAnswer builds the list from a server answer, upsert
 * keeps it current as frames arrive, and at, find and indexOf reach records by position or id.
 * Each entry packs a numeric id (text ids map to negative numbers), an index into authors_, flag
 * bits and a where field whose meaning depends on kKept. The frame functions at the end filter a
 * socket frame to the open chat, decrypt it and apply it.
 */
#include "messaging/message_list.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <stdexcept>
#include <cerrno>
#include <cstring>

#include "core/log/diagnostic_log.h"

namespace velmora::messaging {

namespace json = boost::json;

namespace {

// Socket frames that are status notices or an empty update rather than messages; frameForChat
// drops them before parsing.
constexpr std::string_view kAuthenticationSuccessful = "Authentication successful.";
constexpr std::string_view kTokenInvalid = "Token is invalid or expired.";
constexpr std::string_view kEmptyUpdate = "[]";
// Records go to the file in pieces of about this size.
constexpr std::size_t kWriteChunk = 1 << 20;
// A record's place in the file: its offset and its length packed into one number.
constexpr int kLengthShift = 40;
// Offsets use the low 40 bits and lengths the high 24. Example: a 300-byte record at offset 4096
// packs as 4096 | (300 << 40); masking with kOffsetMask and shifting right by 40 undo it.
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kLengthShift) - 1;
// 2^24 - 1 = 16,777,215 bytes, the longest length that fits in the top 24 bits; a longer record
// stays in memory.
constexpr std::size_t kLongestSpilled = (std::size_t{1} << (64 - kLengthShift)) - 1;

// Bits of an entry's flags; several can be set at once.
enum Flag : std::uint8_t {
  kKept = 1,       // the record is in memory (kept_[where]), else in the file at `where`
  kAction = 2,     // an action message
  kDeleted = 4,    // deleted
  kUploading = 8,  // a file of it is still on its way up
};

// An id stored as a number when it is the decimal text of one (so that it reads back the same).
std::optional<std::int64_t> canonicalNumber(std::string_view id) {
  // Example: "42" is stored as 42, while "042" or "+42" are not, since 42 reads back as "42";
  // those keep a text id.
  const auto n = idNumber(id);
  if (!n || std::to_string(*n) != id) return std::nullopt;
  return n;
}

// Accepts a bare array or an object whose data member is an array; anything else gives nullptr,
// which fromAnswer answers with an empty list.
const json::array* listOf(const json::value& answer) {
  if (answer.is_array()) return &answer.as_array();
  if (answer.is_object()) {
    const auto* data = answer.as_object().if_contains("data");
    if (data && data->is_array()) return &data->as_array();
  }
  return nullptr;
}

// With no log the message is dropped.
void logTo(core::DiagnosticLog* log, json::object fields, std::string_view message) {
  if (log) (*log)(json::value(std::move(fields)), message);
}

}  // namespace


// The records' file: an unnamed file, written while the list is made and read back with pread. What could
// not be written (a full disk) stays in memory after what was: bytes [written, written + unwritten.size()).
// The bytes are enciphered (AES-256-CTR) with a key of this list's own that never leaves memory: like
// everything else the client keeps on disk, the messages are not there in the clear, even for the moment
// the file lives. Each record's counter starts from its offset, so no two records share a key stream.
struct MessageList::Spill {
  // Stays -1 while no directory gave a file; failed is then set.
  int fd = -1;
  // Bytes already on disk; the next record goes at written + unwritten.size(), so every offset
  // counts from the file's start even while bytes wait in memory.
  std::uint64_t written = 0;
  std::string unwritten;
  // Once set, flush writes nothing more and later records stay in unwritten, where read still
  // finds them.
  bool failed = false;
  std::array<unsigned char, 32> key{};
  EVP_CIPHER_CTX* cipher = nullptr;

  // One random key per list; without a cipher context or random bytes the constructor throws,
  // which fromAnswer catches to keep the records in memory.
  Spill() {
    cipher = EVP_CIPHER_CTX_new();
    if (cipher == nullptr || RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
      throw std::runtime_error("no cipher for a conversation's file");
  }
  ~Spill() {
    if (fd >= 0) ::close(fd);
    EVP_CIPHER_CTX_free(cipher);
  }
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  // Enciphers or deciphers (the same in counter mode) the bytes of a record at `offset`.
  bool crypt(std::string& bytes, std::uint64_t offset) {
    std::array<unsigned char, 16> iv{};
    // The offset goes big-endian into the IV's first 8 bytes and the rest stay 0. Example: offset
    // 0x1000 sets iv[6] to 0x10 and every other byte to 0.
    for (int i = 0; i < 8; ++i) iv[static_cast<std::size_t>(i)] = static_cast<unsigned char>(offset >> (56 - 8 * i));
    int out = 0;
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    // Reinitialising with the key and this IV on each call resets the counter, so the same call
    // enciphers on append and deciphers on read; it works in place and succeeds only when every
    // byte came out.
    return EVP_EncryptInit_ex(cipher, EVP_aes_256_ctr(), nullptr, key.data(), iv.data()) == 1 &&
           EVP_EncryptUpdate(cipher, data, &out, data, static_cast<int>(bytes.size())) == 1 &&
           static_cast<std::size_t>(out) == bytes.size();
  }

  // Tries the directories in order and keeps the first file it can make; when none works the Spill
  // is still returned, marked failed, so appends keep their records in unwritten.
  static std::unique_ptr<Spill> open(const std::vector<std::filesystem::path>& dirs, core::DiagnosticLog* log) {
    auto spill = std::make_unique<Spill>();
    for (const auto& dir : dirs) {
      std::error_code ec;
      // Errors here are ignored; the open below tells whether the directory can be used.
      std::filesystem::create_directories(dir, ec);
      // O_TMPFILE makes a file with no name, readable and writable by the owner only, that
      // disappears once fd is closed.
      int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
      if (fd < 0) {
        // No unnamed files here: a named one, unlinked at once.
        std::string name = (dir / "messages-XXXXXX").string();
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        // Unlinked at once, the name is gone while the open descriptor keeps the file until the
        // destructor closes it.
        if (fd >= 0) ::unlink(name.c_str());
      }
      if (fd >= 0) {
        spill->fd = fd;
        return spill;
      }
      logTo(log, json::object{{"dir", dir.string()}, {"error", std::strerror(errno)}},
            "a file for a long conversation could not be made here");
    }
    // No file at all: the records' text stays in memory.
    logTo(log, json::object{}, "a long conversation keeps its records in memory");
    spill->failed = true;
    return spill;
  }

  std::uint64_t append(std::string& bytes, core::DiagnosticLog* log) {
    // The offset is taken before the bytes are added; e.g. with 1,048,000 bytes written and 500
    // waiting, the record goes at 1,048,500.
    const auto offset = written + unwritten.size();
    // Enciphers in place, so after this call the caller's string no longer holds the plain bytes.
    if (!crypt(bytes, offset)) throw std::runtime_error("enciphering a conversation's record failed");
    unwritten.append(bytes);
    // Pending bytes go out once they reach 1 MiB, keeping roughly one chunk in memory while the
    // list is built.
    if (unwritten.size() >= kWriteChunk) flush(log);
    return offset;
  }

  void flush(core::DiagnosticLog* log) {
    if (failed || unwritten.empty()) return;
    std::size_t done = 0;
    // pwrite may write less than asked; the loop resumes from the last byte written and retries
    // after an interruption by a signal.
    while (done < unwritten.size()) {
      const auto n = ::pwrite(fd, unwritten.data() + done, unwritten.size() - done,
                              static_cast<off_t>(written + done));
      if (n < 0 && errno == EINTR) continue;
      // An error or a zero-byte write ends writing for good: what was written counts and the rest
      // stays in unwritten, so offsets already handed out still point at their bytes.
      if (n <= 0) {
        failed = true;
        logTo(log, json::object{{"error", std::strerror(errno)}},
              "writing a long conversation's records failed; the rest stay in memory");
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    written += done;
    unwritten.erase(0, done);
    // Gives back the buffer's capacity only while the file works; after a failure unwritten keeps
    // growing with each append.
    if (!failed) unwritten.shrink_to_fit();
  }

  std::optional<std::string> read(std::uint64_t offset, std::uint32_t length) {
    std::string bytes(length, '\0');
    // Bytes at or past written are still in memory at offset - written. Example: written 1000,
    // offset 1200 and length 50 copy unwritten[200, 250); a range running past its end gives
    // nothing.
    if (offset >= written) {
      const auto at = offset - written;
      if (at + length > unwritten.size()) return std::nullopt;
      std::memcpy(bytes.data(), unwritten.data() + at, length);
    } else {
      std::size_t done = 0;
      // Loops over short reads; end of file or an error gives nothing, and readBack then shows a
      // placeholder.
      while (done < length) {
        const auto n = ::pread(fd, bytes.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        done += static_cast<std::size_t>(n);
      }
    }
    // Deciphered with the same offset-based counter the record was enciphered with.
    if (!crypt(bytes, offset)) return std::nullopt;
    return bytes;
  }
};

MessageList::MessageList() = default;
MessageList::~MessageList() = default;
MessageList::MessageList(MessageList&&) noexcept = default;
MessageList& MessageList::operator=(MessageList&&) noexcept = default;

// Every record is kept in memory. sorted_ turns false on a text id or on an id not strictly
// greater than the one before, so a repeated id clears it too.
MessageList::MessageList(std::vector<MessageRecord> messages) {
  entries_.reserve(messages.size());
  for (auto& m : messages) {
    auto entry = entryFor(m);
    entry.flags |= kKept;
    entry.where = kept_.size();
    if (entry.id < 0 || (!entries_.empty() && !less(entries_.back(), entry))) sorted_ = false;
    entries_.push_back(entry);
    kept_.push_back(std::make_shared<const MessageRecord>(std::move(m)));
  }
}

MessageList MessageList::fromAnswer(const json::value& answer, MessageListOptions options) {
  MessageList list;
  // The decrypt function and log stay with the list, since readBack needs them for records read
  // from the file.
  list.decrypt_ = std::move(options.decrypt);
  list.log_ = options.log;
  const auto* items = listOf(answer);
  if (items == nullptr) {
    logTo(options.log, json::object{{"kind", "messages"}}, "list answer is not a list; nothing taken from it");
    return list;
  }
  // Example: with a resident_limit of 500, 2,000 items and at least one spill directory, records
  // go to a file; 500 items or no directory keep everything in memory.
  const bool spill = items->size() > options.resident_limit && !options.spill_dirs.empty();
  if (spill) {
    try {
      list.spill_ = Spill::open(options.spill_dirs, options.log);
    } catch (const std::exception& error) {
      // No cipher: the records stay in memory rather than going to disk in the clear.
      logTo(options.log, json::object{{"error", error.what()}}, "a long conversation keeps its records in memory");
    }
  }
  const bool spills = list.spill_ != nullptr;
  list.entries_.reserve(items->size());
  // When records go to the file, only the last kKnownClientIds items register their client_id;
  // e.g. were it 1,000, 10,000 items would register from index 9,000 on. Without a file every item
  // registers.
  const std::size_t known_from = items->size() > kKnownClientIds ? items->size() - kKnownClientIds : 0;
  std::string text;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const auto& item = (*items)[i];
    MessageRecord record;
    try {
      record = MessageRecord::fromJson(item);
    } catch (const RecordError& error) {
      logTo(options.log, json::object{{"kind", "messages"}, {"index", i}},
            std::string("record skipped: ") + error.what());
      continue;
    }
    // The file takes the record as it came (sealed); what the entry says is read from the plain content.
    if (spills) text = json::serialize(item);
    // Decrypted only when a decrypt function was given; otherwise the entry is built from the
    // content as received.
    if (record.content.isEncrypted() && list.decrypt_) record.setContent(list.decrypt_(record.json.at("content")));
    auto entry = list.entryFor(record, !spills || i >= known_from);
    // A record goes to the file only while its length fits in 24 bits and the next offset below
    // kOffsetMask; otherwise it is kept, so one list can mix both kinds.
    if (spills && text.size() <= kLongestSpilled && list.spill_->written + list.spill_->unwritten.size() < kOffsetMask) {
      const auto length = text.size();
      // append returns the offset, which is OR-ed with the length shifted into the high bits.
      entry.where = list.spill_->append(text, options.log) | (std::uint64_t{length} << kLengthShift);
    } else {
      entry.flags |= kKept;
      entry.where = list.kept_.size();
      list.kept_.push_back(std::make_shared<const MessageRecord>(std::move(record)));
    }
    // Same check as the constructor: a text id or an id not greater than the last marks the list
    // unsorted, and indexOf then scans.
    if (entry.id < 0 || (!list.entries_.empty() && !list.less(list.entries_.back(), entry))) list.sorted_ = false;
    list.entries_.push_back(entry);
  }
  // Writes out the last partial chunk once the list is built.
  if (list.spill_) list.spill_->flush(options.log);
  return list;
}

// Each author is stored once and referenced by index; a new name is appended and gets the next
// index.
std::uint32_t MessageList::authorIndex(std::string_view author) {
  if (const auto known = findAuthor(author)) return *known;
  authors_.emplace_back(author);
  return static_cast<std::uint32_t>(authors_.size() - 1);
}

std::optional<std::uint32_t> MessageList::findAuthor(std::string_view author) const {
  // Newest authors last: a conversation has few, and the active ones are found first from the end.
  for (std::size_t i = authors_.size(); i-- > 0;) {
    if (authors_[i] == author) return static_cast<std::uint32_t>(i);
  }
  return std::nullopt;
}

MessageList::Entry MessageList::entryFor(const MessageRecord& record, bool with_client_id) {
  Entry entry;
  if (const auto n = canonicalNumber(record.message_id)) {
    entry.id = *n;
  } else {
    auto known = std::find(text_ids_.begin(), text_ids_.end(), record.message_id);
    if (known == text_ids_.end()) known = text_ids_.insert(text_ids_.end(), record.message_id);
    // Text ids map to -1, -2, ... by position in text_ids_: the first becomes -1, the third -3;
    // idOf turns them back with -1 - id.
    entry.id = -1 - static_cast<std::int64_t>(known - text_ids_.begin());
  }
  entry.author = authorIndex(record.author);
  if (record.content.isAction()) entry.flags |= kAction;
  if (record.is_deleted) entry.flags |= kDeleted;
  // A message counts as uploading while any of its media items has status "uploading" and no url
  // yet.
  if (std::any_of(record.content.media.begin(), record.content.media.end(),
                  [](const MediaItem& item) { return item.status == "uploading" && item.url.empty(); }))
    entry.flags |= kUploading;
  // Only non-empty string client_id values are recorded, and only when with_client_id is true.
  const auto* client_id = with_client_id ? record.content.json.if_contains("client_id") : nullptr;
  if (client_id && client_id->is_string() && !client_id->as_string().empty()) client_ids_.emplace(client_id->as_string());
  return entry;
}

std::string MessageList::idOf(const Entry& entry) const {
  if (entry.id >= 0) return std::to_string(entry.id);
  return text_ids_[static_cast<std::size_t>(-1 - entry.id)];
}

// Ids compare as numbers when both are numbers (so "10" follows "9"), else as texts.
bool MessageList::less(const Entry& a, const Entry& b) const {
  // Example: "9" and "10" compare as 9 < 10; "9" and "abc" compare as texts, and "9" comes first.
  if (a.id >= 0 && b.id >= 0) return a.id < b.id;
  return idOf(a) < idOf(b);
}

// A listed message is replaced in place: a kept record reuses its slot, a record in the file gets
// a new slot in kept_. A new message goes after every entry not greater than it, which keeps a
// sorted list in order.
MessageList::Change MessageList::upsert(MessageRecord message) {
  auto entry = entryFor(message);
  if (const auto at = indexOf(message.message_id)) {
    auto& listed = entries_[*at];
    if (listed.flags & kKept) {
      // The entry keeps its position, since its id is the same.
      entry.where = listed.where;
      kept_[listed.where] = std::make_shared<const MessageRecord>(std::move(message));
    } else {
      entry.where = kept_.size();
      kept_.push_back(std::make_shared<const MessageRecord>(std::move(message)));
    }
    entry.flags |= kKept;
    listed = entry;
    return Change::kReplaced;
  }
  entry.flags |= kKept;
  entry.where = kept_.size();
  kept_.push_back(std::make_shared<const MessageRecord>(std::move(message)));
  const auto at = std::upper_bound(entries_.begin(), entries_.end(), entry,
                                   [this](const Entry& a, const Entry& b) { return less(a, b); });
  // A text id makes later lookups scan linearly.
  if (entry.id < 0) sorted_ = false;
  entries_.insert(at, entry);
  return Change::kInserted;
}

std::optional<std::size_t> MessageList::indexOf(std::string_view message_id) const {
  const auto number = canonicalNumber(message_id);
  // The binary search needs every id numeric and strictly increasing, which sorted_ vouches for;
  // otherwise the linear scan below is used.
  if (number && sorted_) {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), *number,
                                     [](const Entry& e, std::int64_t n) { return e.id < n; });
    if (it == entries_.end() || it->id != *number) return std::nullopt;
    return static_cast<std::size_t>(it - entries_.begin());
  }
  std::int64_t wanted = 0;
  if (number) {
    wanted = *number;
  } else {
    const auto known = std::find(text_ids_.begin(), text_ids_.end(), message_id);
    // A text id that entryFor never saw cannot be in the list.
    if (known == text_ids_.end()) return std::nullopt;
    wanted = -1 - static_cast<std::int64_t>(known - text_ids_.begin());
  }
  const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == wanted; });
  if (it == entries_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - entries_.begin());
}

MessageList::Record MessageList::find(std::string_view message_id) const {
  const auto at = indexOf(message_id);
  return at ? this->at(*at) : nullptr;
}

std::string MessageList::idAt(std::size_t index) const { return idOf(entries_.at(index)); }

// Kept records come straight from kept_. Records in the file come from recent_, moved to the front
// on a hit, or are read back and cached, dropping the least recently used beyond kReadBackRecords.
MessageList::Record MessageList::at(std::size_t index) const {
  const auto& entry = entries_.at(index);
  if (entry.flags & kKept) return kept_[entry.where];
  if (const auto hit = by_offset_.find(entry.where); hit != by_offset_.end()) {
    recent_.splice(recent_.begin(), recent_, hit->second);
    return hit->second->second;
  }
  auto record = readBack(entry);
  recent_.emplace_front(entry.where, record);
  by_offset_[entry.where] = recent_.begin();
  if (recent_.size() > kReadBackRecords) {
    by_offset_.erase(recent_.back().first);
    recent_.pop_back();
  }
  return record;
}

// The file holds the record as it came, so it is parsed and decrypted again on every read-back.
MessageList::Record MessageList::readBack(const Entry& entry) const {
  const auto id = idOf(entry);
  std::optional<std::string> bytes =
      spill_ ? spill_->read(entry.where & kOffsetMask, static_cast<std::uint32_t>(entry.where >> kLengthShift))
             : std::nullopt;
  if (bytes) {
    boost::system::error_code ec;
    const auto value = json::parse(*bytes, ec);
    if (!ec) {
      try {
        auto record = MessageRecord::fromJson(value);
        if (record.content.isEncrypted() && decrypt_) record.setContent(decrypt_(record.json.at("content")));
        return std::make_shared<const MessageRecord>(std::move(record));
      } catch (const RecordError&) {
      }
    }
  }
  // The file failed under us: the message still has its place, shown empty, rather than the list breaking.
  logTo(log_, json::object{{"message_id", id}}, "a message could not be read back");
  // The placeholder takes its id and author from the entry, so it keeps its place and author in
  // the list.
  MessageRecord record;
  record.message_id = id;
  record.author = authors_[entry.author];
  record.json = json::object{{"message_id", id}, {"author", record.author}};
  return std::make_shared<const MessageRecord>(std::move(record));
}

// Looks back from the newest entry for the user's last non-action message; when that one is
// deleted the answer is empty, not an older message's id.
std::string MessageList::ownLastId(std::string_view username) const {
  const auto own = findAuthor(username);
  if (!own) return {};
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->author == *own && !(it->flags & kAction)) return (it->flags & kDeleted) ? std::string() : idOf(*it);
  }
  return {};
}

// The user's messages still uploading, in list order; an unknown user has none.
std::vector<std::string> MessageList::uploadingIds(std::string_view username) const {
  std::vector<std::string> ids;
  const auto own = findAuthor(username);
  if (!own) return ids;
  for (const auto& e : entries_) {
    if (e.author == *own && (e.flags & kUploading)) ids.push_back(idOf(e));
  }
  return ids;
}

bool MessageList::hasClientId(std::string_view client_id) const {
  return client_ids_.find(std::string(client_id)) != client_ids_.end();
}

bool MessageList::spilled() const { return spill_ != nullptr; }

// Counts kept records and the read-back cache, not the entries.
std::size_t MessageList::recordsInMemory() const { return kept_.size() + recent_.size(); }

std::optional<MessageRecord> frameForChat(std::string_view text, std::string_view open_chat_id,
                                          core::DiagnosticLog* log) {
  if (text == kAuthenticationSuccessful || text == kTokenInvalid || text == kEmptyUpdate) return std::nullopt;
  boost::system::error_code ec;
  // A frame that is not JSON is logged and dropped.
  const json::value value = json::parse(text, ec);
  if (ec) {
    if (log) (*log)(json::object{{"topic", "messages"}}, "frame is not JSON; ignored");
    return std::nullopt;
  }
  // Frames without a content member are not message records and are dropped without logging.
  if (!value.is_object() || !value.as_object().contains("content")) return std::nullopt;
  // The chat is checked before anything else is read, so another chat's record is never decrypted with the
  // open chat's key.
  const auto chat = idText(value.as_object().if_contains("chat"));
  if (!chat || *chat != open_chat_id) return std::nullopt;
  // A null content is dropped, checked only after the chat matched.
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
    // Action messages change nothing in the list: "deleted chat" asks the caller to leave, any
    // other action to reload.
    return record.content.action == "deleted chat" ? FrameEffect::kLeaveChat : FrameEffect::kReloadChat;
  }
  // A deletion carries an empty content; it still replaces the listed message so that it shows as deleted
  // rather than staying readable until the chat is opened again.
  if (record.is_deleted && list.indexOf(record.message_id)) {
    list.upsert(std::move(record));
    return FrameEffect::kReplaced;
  }
  // Other records that are not listable are dropped; the rest are inserted or replaced by id.
  if (!record.content.isListable()) return FrameEffect::kIgnore;
  return list.upsert(std::move(record)) == MessageList::Change::kReplaced ? FrameEffect::kReplaced
                                                                          : FrameEffect::kInserted;
}

FrameEffect handleMessagesFrame(MessageList& list, std::string_view text, std::string_view open_chat_id,
                                const std::function<json::value(const json::value&)>& decrypt,
                                core::DiagnosticLog* log) {
  // Any frame dropped while filtering gives kIgnore; content is decrypted only when a decrypt
  // function is given.
  auto record = frameForChat(text, open_chat_id, log);
  if (!record) return FrameEffect::kIgnore;
  if (record->content.isEncrypted() && decrypt) record->setContent(decrypt(record->json.at("content")));
  return applyFrameRecord(list, std::move(*record));
}

}  // namespace velmora::messaging
