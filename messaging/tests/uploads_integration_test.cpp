// Message attachments uploaded in chunks to a real velmora-standin process: end to end, interrupted and
// resumed by a new uploader over the same store and chunk folder, sealed for a secure chat, and forgotten.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <random>

#include "core/context.h"
#include "core/tests/core_test_support.h"
#include "e2ee/encrypted_content.h"
#include "messaging/chats_api.h"
#include "messaging/messages_api.h"
#include "messaging/uploads.h"
#include "standin/testing/standin_process.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using standin::testing::StandinProcess;
using namespace std::chrono_literals;

class Client {
 public:
  Client(const StandinProcess& standin, const json::object& tokens) {
    // Both the API and the file storage go to the local server process's port; storage sits under
    // "/api-sfs", which fetchLink cuts the links at.
    const std::string server = "http://test-api.localhost:" + std::to_string(standin.port());
    settings_.api_candidates = {server};
    settings_.storage_url = server + "/api-sfs";
    core::SecureStoreOptions options;
    options.directory = dir_.path() / "store";
    // The secure store lives in this client's own temporary folder, so each test starts with empty
    // lists.
    services_ = std::make_unique<core::CoreServices>(
        loop_.executor(), settings_, options, [](const std::string&) {}, nullptr);
    // The new user's tokens are written into the store, so the services' requests run as that
    // user.
    write("stored_account_access_token", tokens.at("access"));
    write("stored_account_refresh_token", tokens.at("refresh"));
    write("stored_account_enterprise_token", tokens.at("enterprise_token"));
    write("stored_system_backend_ip", "");
    // The server is stored as a JSON string, and the backend address as an empty one.
    write("stored_api_server", json::string(server));
  }
  core::Context& ctx() { return services_->context(); }
  fs::path chunkDir() const { return dir_.path() / "attachments"; }
  fs::path tempDir() const { return dir_.path(); }
  template <typename T>
  T run(core::Task<T> task) {
    // Runs the task on this client's loop and returns its result to the test thread.
    return core::testing::runOn(loop_, std::move(task));
  }
  // Polls `done` on the loop until it holds (a guard of a minute keeps a broken upload from hanging).
  void waitUntil(std::function<bool()> done) {
    // The limit is 3000 checks 20 ms apart, about a minute; a false result fails the test through
    // the assertion below.
    auto task = [](std::function<bool()> d) -> core::Task<bool> {
      for (int i = 0; i < 3000; ++i) {
        if (d()) co_return true;
        co_await core::sleepFor(20ms);
      }
      co_return false;
    };
    ASSERT_TRUE(run(task(std::move(done))));
  }
  json::array list(const char* key) {
    auto value = run(services_->store().read(key));
    // A key that was never written, or holds no string, reads as an empty list; stored lists are
    // JSON text inside a string value.
    if (!value.is_string()) return {};
    return json::parse(value.as_string()).as_array();
  }
  void write(const char* key, json::value value) { run(services_->store().write(key, std::move(value))); }

 private:
  core::testing::TempDir dir_;
  core::CoreLoop loop_;
  core::BuildSettings settings_;
  std::unique_ptr<core::CoreServices> services_;
};

// Printable but unpredictable bytes, so a chunk out of place shows and the request log stays readable.
std::string fileBytes(std::size_t size, unsigned seed) {
  // A fixed seed gives the same bytes on every run, and a different seed gives other bytes.
  std::mt19937 random(seed);
  std::string out(size, ' ');
  for (auto& c : out) c = static_cast<char>('a' + random() % 26);
  return out;
}

fs::path writeFile(const fs::path& path, const std::string& bytes) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// What the uploader reported, collected on the loop.
struct Seen {
  std::vector<MessageRecord> updated;
  std::vector<UploadProgress> progress;
  // The first hook collects each updated message, the second each progress report.
  MessageUploads::Hooks hooks() {
    return {[this](const MessageRecord& m) { updated.push_back(m); },
            [this](const UploadProgress& p) { progress.push_back(p); }};
  }
};

json::object placeholder(const PendingAttachment& a) {
  // A media item that has no address yet, as a message carries before its upload finishes.
  return json::object{{"id", a.id}, {"type", a.type}, {"status", "uploading"}};
}

struct ChunkRequest {
  std::string path;
  std::string query;
};
// Collects the recorded requests whose path holds "upload-chunks", which covers both the plain and
// the converting route, in the order the server received them.
std::vector<ChunkRequest> chunkRequests(const StandinProcess& standin) {
  std::vector<ChunkRequest> out;
  for (const auto& r : standin.requests()) {
    const std::string path(r.at("path").as_string());
    if (path.find("upload-chunks") != std::string::npos)
      out.push_back({path, std::string(r.at("query").as_string())});
  }
  return out;
}
// Collects the parsed bodies of the PATCH requests to a message's "/update/" path.
std::vector<json::object> updateBodies(const StandinProcess& standin) {
  std::vector<json::object> out;
  for (const auto& r : standin.requests()) {
    if (r.at("method") == "PATCH" && std::string(r.at("path").as_string()).ends_with("/update/"))
      out.push_back(json::parse(r.at("body").as_string()).as_object());
  }
  return out;
}
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string fetchLink(const StandinProcess& standin, const std::string& link) {
  // The link is cut to its path from "/api-sfs/" on, because the request goes straight to the
  // server process.
  auto answer = standin.request("GET", link.substr(link.find("/api-sfs/")));
  EXPECT_EQ(answer.status, 200);
  return answer.body;
}

class UploadsAgainstStandin : public ::testing::Test {
 protected:
  // The server is declared before the client, so it is built first and the client can take its
  // port and the new user's tokens.
  UploadsAgainstStandin() : ann(standin, standin.createUser("ann", "ann@example.test")) {
    standin.createUser("bob", "bob@example.test");
  }
  std::string newChat(bool secure) {
    NewChat chat;
    chat.chat_name = secure ? "Sealed" : "Pair";
    chat.participants = std::vector<std::string>{"bob"};
    chat.is_public = false;
    if (secure) {
      chat.is_secure = true;
      // A secure chat is created with an entry per participant in participants_keys, an empty
      // object here.
      chat.participants_keys = json::object{{"bob", json::object{}}};
    }
    auto id = ann.run(createChat(ann.ctx(), chat, signal));
    EXPECT_TRUE(id.has_value());
    // On failure the expectation above fails and the chat id is empty.
    return id.value_or("");
  }
  MessageRecord send(const std::string& chat_id, json::object content,
                     const std::optional<e2ee::ChatKey>& key) {
    // With a key the server only receives the sealed content, otherwise the plain object.
    json::value body = key ? json::value(e2ee::encryptContent(content, *key)) : json::value(content);
    auto sent = ann.run(createMessage(ann.ctx(), chat_id, body, signal));
    EXPECT_TRUE(sent.has_value());
    sent->setContent(content);  // the conversation keeps the decrypted copy
    return *sent;
  }

  StandinProcess standin;
  Client ann;
  core::AbortSignal signal;
};

TEST_F(UploadsAgainstStandin, AFiveChunkFileGoesUpAndTheMessageGetsItsAddress) {
  const auto chat_id = newChat(false);
  // Four full chunks plus 1000 bytes make five chunks, numbered 0 to 4.
  const std::string bytes = fileBytes(4 * kUploadChunkSize + 1000, 1);
  const auto source = writeFile(ann.tempDir() / "clip.mp4", bytes);
  Seen seen;
  auto uploads = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);

  const auto attachment = ann.run(uploads->prepare(source, "clip.mp4", "video/mp4"));
  EXPECT_EQ(attachment.type, "video");
  EXPECT_EQ(attachment.chunks_list, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_TRUE(attachment.url.empty());
  // Chunk files sit in a folder named by the attachment id and are called "<name>_<index>".
  std::ifstream first(ann.chunkDir() / attachment.id / "clip.mp4_0");
  // The 22 bytes are the length of the data-URL prefix "data:video/mp4;base64," that the first
  // chunk starts with.
  std::string head(22, '\0');
  first.read(head.data(), 22);
  EXPECT_EQ(head, "data:video/mp4;base64,");

  const auto message =
      send(chat_id, json::object{{"text", ""}, {"media", json::array{placeholder(attachment)}}}, {});
  // The upload runs in the background after this call returns, which is why the test then waits
  // for it.
  ann.run(uploads->uploadForMessage(message, chat_id, e2ee::ContentSeal::clear(), {attachment}, "ann"));
  ann.waitUntil([&] { return !seen.updated.empty() && uploads->runningUploads() == 0; });

  // The store holds exactly the file, sent through the plain chunk route in order with one upload id.
  const auto chunks = chunkRequests(standin);
  ASSERT_EQ(chunks.size(), 5u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].path, "/api-sfs/v1/app-media/upload-chunks/");
    EXPECT_TRUE(has(chunks[i].query, "chunk_num=" + std::to_string(i))) << chunks[i].query;
    EXPECT_TRUE(has(chunks[i].query, "total_chunks=5"));
    EXPECT_TRUE(has(chunks[i].query, "filename=clip.mp4"));
    // The first chunk goes without an id; each later chunk carries the id the storage answered
    // with.
    EXPECT_EQ(has(chunks[i].query, "id="), i > 0);
  }
  const auto& item = seen.updated.back().content.media.at(0);
  EXPECT_EQ(item.status, "uploaded");
  ASSERT_FALSE(item.url.empty());
  // The stored file equals the source byte for byte.
  EXPECT_EQ(fetchLink(standin, item.url), bytes);

  // The update carried the address as a gallery entry and did not count as an edit.
  const auto updates = updateBodies(standin);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].at("not_update"), json::value(true));
  EXPECT_EQ(updates[0].at("gallery_list"),
            (json::array{json::object{{"type", "video"}, {"file", item.url}}}));
  auto stored = ann.run(getMessage(ann.ctx(), chat_id, message.message_id, signal));
  EXPECT_FALSE(stored->is_edited);
  EXPECT_EQ(stored->content.media.at(0).url, item.url);

  // Progress in hundredths, ending full; nothing left behind locally.
  ASSERT_FALSE(seen.progress.empty());
  // The first report's buffer is one chunk of five, 0.2, and the last report's value is 1.0.
  EXPECT_DOUBLE_EQ(seen.progress.front().buffer, 0.2);
  EXPECT_DOUBLE_EQ(seen.progress.back().value, 1.0);
  EXPECT_TRUE(ann.list("stored_attachments").empty());
  EXPECT_TRUE(ann.list("stored_attachments_chunk").empty());
  // The chunk folder is removed in the background, so its absence is waited for.
  ann.waitUntil([&] { return !fs::exists(ann.chunkDir() / attachment.id); });
}

TEST_F(UploadsAgainstStandin, AnUploadCutShortResumesFromItsLastChunkWithTheSameId) {
  const auto chat_id = newChat(false);
  const std::string bytes = fileBytes(4 * kUploadChunkSize + 1000, 2);
  const auto source = writeFile(ann.tempDir() / "clip.mov", bytes);
  Seen seen;
  std::unique_ptr<MessageUploads> uploads;
  // The screen goes away (its uploader with it) as the third chunk is about to go.
  MessageUploads::Hooks hooks;
  // The hook resets the uploader when it reports 0.6, three chunks of five, so the run stops with
  // only part of the file sent.
  hooks.progress = [&](const UploadProgress& p) {
    if (p.buffer >= 0.6) uploads.reset();
  };
  uploads = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), hooks, signal);

  const auto attachment = ann.run(uploads->prepare(source, "clip.mov", "video/quicktime"));
  const auto message =
      send(chat_id, json::object{{"text", "film"}, {"media", json::array{placeholder(attachment)}}}, {});
  ann.run(uploads->uploadForMessage(message, chat_id, e2ee::ContentSeal::clear(), {attachment}, "ann"));
  // Only the uploader being gone is awaited; its records stay in the store.
  ann.waitUntil([&] { return uploads == nullptr; });

  auto progress = ann.list("stored_attachments_chunk");
  ASSERT_EQ(progress.size(), 1u);
  const auto record = progress[0].at("media").at(0).as_object();
  // The saved record points at chunk 1 and holds the storage id that the first run got.
  EXPECT_EQ(record.at("chunk_num"), json::value(1));
  const std::string storage_id(record.at("id_chunk_file").as_string());
  // Two chunk requests went up before the stop: chunks 0 and 1.
  EXPECT_EQ(chunkRequests(standin).size(), 2u);
  EXPECT_EQ(ann.list("stored_attachments").size(), 1u);

  // A new uploader over the same store and chunk folder, as after a restart.
  auto resumed = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  ann.run(resumed->resumeMessage(message, chat_id, e2ee::ContentSeal::clear(), "ann"));
  ann.waitUntil([&] { return !seen.updated.empty() && resumed->runningUploads() == 0; });

  const auto chunks = chunkRequests(standin);
  // The six requests are the first run's two plus chunks 1 to 4 from the resume, so chunk 1 is
  // sent twice.
  ASSERT_EQ(chunks.size(), 6u);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // A quicktime film goes through the converting route.
    EXPECT_EQ(chunks[i].path, "/api-sfs/v1/app-media/convert/upload-chunks/");
  }
  // The resumed run starts again with the last chunk sent, under the id the first run got.
  EXPECT_TRUE(has(chunks[2].query, "chunk_num=1"));
  // Every request of the resumed run carries the first run's storage id, so the server joins all
  // parts into one file.
  for (std::size_t i = 2; i < chunks.size(); ++i) EXPECT_TRUE(has(chunks[i].query, "id=" + storage_id));
  EXPECT_TRUE(has(chunks[5].query, "chunk_num=4"));
  const auto& item = seen.updated.back().content.media.at(0);
  EXPECT_EQ(item.status, "uploaded");
  EXPECT_EQ(fetchLink(standin, item.url), bytes);
  // The resumed run's first report already has value 0.2.
  EXPECT_DOUBLE_EQ(seen.progress.front().value, 0.2);
}

TEST_F(UploadsAgainstStandin, ASecureChatsUpdateIsSealedAndALostItemIsDropped) {
  const auto chat_id = newChat(true);
  const auto key = e2ee::newChatKey();
  const std::string picture = fileBytes(3000, 3);
  const auto source = writeFile(ann.tempDir() / "photo.png", picture);
  Seen seen;
  MessageUploads uploads(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  const auto attachment = ann.run(uploads.prepare(source, "photo.png", "image/png"));
  EXPECT_EQ(attachment.type, "image");
  EXPECT_TRUE(attachment.url.starts_with("file:///")) << attachment.url;

  // The second placeholder has no prepared attachment on this device: nothing could ever fill it in.
  const json::object lost{
      {"id", "6b1f2a52-3c0e-4a55-9d6c-2f7f0e1b9a10"}, {"type", "file"}, {"status", "uploading"}};
  const auto message = send(
      chat_id, json::object{{"text", "look"}, {"media", json::array{placeholder(attachment), lost}}}, key);
  ann.run(uploads.uploadForMessage(message, chat_id, e2ee::ContentSeal::withKey(key), {attachment}, "ann"));
  // Two updates are expected before the upload counts as done.
  ann.waitUntil([&] { return seen.updated.size() >= 2 && uploads.runningUploads() == 0; });

  for (const auto& body : updateBodies(standin)) {
    // Every update's content holds only the sealed field, never readable text or media.
    ASSERT_EQ(body.at("content").as_object().size(), 1u);
    EXPECT_TRUE(body.at("content").as_object().contains("encrypt_data"));
  }
  auto stored = ann.run(getMessage(ann.ctx(), chat_id, message.message_id, signal));
  const auto plain = e2ee::decryptContent(stored->json.at("content"), key);
  const auto& media = plain.at("media").as_array();
  // The placeholder with no prepared attachment was dropped from the media, leaving only the
  // uploaded picture.
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].at("id"), json::value(attachment.id));
  EXPECT_EQ(media[0].at("status"), json::value("uploaded"));
  EXPECT_EQ(plain.at("text"), json::value("look"));
  EXPECT_EQ(fetchLink(standin, std::string(media[0].at("url").as_string())), picture);
}

// A secure chat whose key this device does not hold (the uploads resumed on another device, or the chat
// record not known yet): nothing goes up and no update carries the content in the clear; the records stay
// for a resume that knows the key.
TEST_F(UploadsAgainstStandin, WithoutTheChatKeyNothingGoesUpAndNoUpdateIsSentInTheClear) {
  const auto chat_id = newChat(true);
  const auto key = e2ee::newChatKey();
  const auto source = writeFile(ann.tempDir() / "plan.txt", "the secret plan");
  Seen seen;
  auto uploads = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  const auto attachment = ann.run(uploads->prepare(source, "plan.txt", "text/plain"));
  // The message went out sealed (by the device that had the key); this copy reads it in the clear.
  const auto message =
      send(chat_id, json::object{{"text", "the plan"}, {"media", json::array{placeholder(attachment)}}}, key);
  // ContentSeal::closed() stands for a secure chat whose key this device lacks.
  ann.run(uploads->uploadForMessage(message, chat_id, e2ee::ContentSeal::closed(), {attachment}, "ann"));
  uploads.reset();
  auto resumed = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  ann.run(resumed->resumeMessage(message, chat_id, e2ee::ContentSeal::closed(), "ann"));
  // The resume starts nothing: no chunk goes up, no update is sent, no message is reported.
  EXPECT_EQ(resumed->runningUploads(), 0u);
  EXPECT_TRUE(chunkRequests(standin).empty());
  EXPECT_TRUE(updateBodies(standin).empty());
  EXPECT_TRUE(seen.updated.empty());
  // The attachment record stays in the store for a later resume.
  EXPECT_EQ(ann.list("stored_attachments").size(), 1u);
  resumed.reset();

  // With the key the same records finish the upload, sealed.
  auto keyed = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  // The same records, resumed with the key, finish the upload.
  ann.run(keyed->resumeMessage(message, chat_id, e2ee::ContentSeal::withKey(key), "ann"));
  ann.waitUntil([&] { return !seen.updated.empty() && keyed->runningUploads() == 0; });
  const auto updates = updateBodies(standin);
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].at("content").as_object().size(), 1u);
  EXPECT_TRUE(updates[0].at("content").as_object().contains("encrypt_data"));
  // The plain text appears nowhere in the update body, only in sealed form.
  EXPECT_EQ(json::serialize(updates[0]).find("the plan"), std::string::npos);
}

TEST_F(UploadsAgainstStandin, AFailedUpdateKeepsTheAddressForTheNextResume) {
  const auto chat_id = newChat(false);
  const auto source = writeFile(ann.tempDir() / "note.txt", "hello");
  Seen seen;
  auto uploads = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  const auto attachment = ann.run(uploads->prepare(source, "note.txt", "text/plain"));
  const auto message = send(chat_id, json::object{{"media", json::array{placeholder(attachment)}}}, {});
  // The server answers the next PATCH to an update path with 400, once, and lets later ones
  // through.
  standin.addFault(json::object{{"method", "PATCH"}, {"path", ".*/update/"}, {"count", 1}, {"status", 400}});
  ann.run(uploads->uploadForMessage(message, chat_id, e2ee::ContentSeal::clear(), {attachment}, "ann"));
  // The chunk upload finishes, but the failed update means no message is reported.
  ann.waitUntil([&] { return uploads->runningUploads() == 0; });
  EXPECT_TRUE(seen.updated.empty());
  EXPECT_EQ(ann.list("stored_attachments").size(), 1u);
  uploads.reset();

  auto again = std::make_unique<MessageUploads>(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  ann.run(again->resumeMessage(message, chat_id, e2ee::ContentSeal::clear(), "ann"));
  ann.waitUntil([&] { return !seen.updated.empty() && again->runningUploads() == 0; });
  // The resume reuses the stored address instead of uploading the file again, so one chunk request
  // is all there is.
  EXPECT_EQ(chunkRequests(standin).size(), 1u);  // nothing was sent twice
  EXPECT_EQ(fetchLink(standin, seen.updated.back().content.media.at(0).url), "hello");
  // After a successful update the record is gone.
  EXPECT_TRUE(ann.list("stored_attachments").empty());
}

TEST_F(UploadsAgainstStandin, AMissingChunkFileStopsTheItemAndKeepsItsRecords) {
  const auto chat_id = newChat(false);
  const auto source = writeFile(ann.tempDir() / "a.bin", fileBytes(10, 5));
  Seen seen;
  MessageUploads uploads(ann.ctx(), ann.chunkDir(), seen.hooks(), signal);
  const auto attachment = ann.run(uploads.prepare(source, "a.bin", "application/octet-stream"));
  // Ten bytes fit in one chunk, so removing "a.bin_0" leaves the item with nothing to send.
  fs::remove(ann.chunkDir() / attachment.id / "a.bin_0");
  const auto message = send(chat_id, json::object{{"media", json::array{placeholder(attachment)}}}, {});
  ann.run(uploads.uploadForMessage(message, chat_id, e2ee::ContentSeal::clear(), {attachment}, "ann"));
  ann.waitUntil([&] { return uploads.runningUploads() == 0; });
  // The item stops before any request: no chunk goes up and no update is sent.
  EXPECT_TRUE(chunkRequests(standin).empty());
  EXPECT_TRUE(updateBodies(standin).empty());
  EXPECT_TRUE(seen.updated.empty());
  EXPECT_EQ(ann.list("stored_attachments").size(), 1u);
}

TEST_F(UploadsAgainstStandin, ForgettingAMessageDropsItsEntriesAndChunkFiles) {
  const auto chat_id = newChat(false);
  const auto source = writeFile(ann.tempDir() / "doc.pdf", fileBytes(100, 4));
  // Entries of posts share the list and must survive.
  const json::value blog_entry = json::object{{"blog_id", 7}, {"media", json::array{}}};
  // A post's entry is written first, so the test can check that forgetting a message leaves it in
  // place.
  ann.write("stored_attachments", json::string(json::serialize(json::array{blog_entry})));
  core::AbortSignal closed;
  closed.abort();  // a screen already left: the lists are recorded, nothing starts
  // No hooks are given, and the signal is already aborted.
  MessageUploads uploads(ann.ctx(), ann.chunkDir(), {}, closed);
  const auto attachment = ann.run(uploads.prepare(source, "doc.pdf", "application/pdf"));
  const auto message = send(chat_id, json::object{{"media", json::array{placeholder(attachment)}}}, {});
  ann.run(uploads.uploadForMessage(message, chat_id, e2ee::ContentSeal::clear(), {attachment}, "ann"));
  // The list holds the post's entry and the message's entry.
  EXPECT_EQ(ann.list("stored_attachments").size(), 2u);
  EXPECT_EQ(ann.list("stored_attachments_chunk").size(), 1u);
  EXPECT_TRUE(chunkRequests(standin).empty());

  ann.run(uploads.forgetMessage(message.message_id));
  // Forgetting removes only this message's entries, so the post's entry is all that is left.
  EXPECT_EQ(ann.list("stored_attachments"), json::array{blog_entry});
  EXPECT_TRUE(ann.list("stored_attachments_chunk").empty());
  // The chunk folder is removed in the background, so its absence is waited for.
  ann.waitUntil([&] { return !fs::exists(ann.chunkDir() / attachment.id); });
}

TEST_F(UploadsAgainstStandin, OneShotUploadsAnswerTheLink) {
  const auto source = writeFile(ann.tempDir() / "voice", "RIFF....WAVE");
  // The name has no extension, so ".wav" at the end of the link comes from the "audio/wav" type.
  const auto link =
      ann.run(uploadOneFile(ann.ctx(), source, "rec_Dec_15_2026_10_00_00", "audio/wav", signal));
  EXPECT_TRUE(link.ends_with(".wav")) << link;
  EXPECT_EQ(fetchLink(standin, link), "RIFF....WAVE");
  // The last argument sends the file through the converting route; a non-empty link is the only
  // thing asked of its answer.
  const auto converted = ann.run(uploadOneFile(ann.ctx(), source, "clip", "video/quicktime", signal, true));
  EXPECT_FALSE(converted.empty());
  EXPECT_EQ(std::string(standin.requests().back().at("path").as_string()),
            "/api-sfs/v1/app-media/convert/upload");
}

}  // namespace
}  // namespace velmora::messaging
