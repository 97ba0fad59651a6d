// Demo people: what Ann finds when she opens her contacts and notifications, and a block to look at.
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "standin/blocking.h"
#include "standin/chat_model.h"
#include "standin/routes.h"

namespace velmora::standin {

namespace json = boost::json;

namespace {

// A contacts backup as Ann's phone would have saved it: sealed with the passphrase of her key pair (the first
// 32 characters of the private key's "d"), in OpenSSL's salted format behind 32 hex digits. Demo data only:
// the demo accounts' key pairs are fixtures the stand-in holds.
std::string sealForDemo(const std::string& plaintext, const std::string& passphrase) {
  // Eight random bytes of salt make each call produce a different ciphertext for the same
  // plaintext and passphrase.
  unsigned char salt[8];
  if (RAND_bytes(salt, sizeof salt) != 1) throw std::runtime_error("random generator failed");
  unsigned char key[32], iv[16];
  // EVP_BytesToKey with MD5 and one round derives both key and IV from the salt and passphrase. It
  // returns the key length, which must be 32 for AES-256.
  if (EVP_BytesToKey(EVP_aes_256_cbc(), EVP_md5(), salt,
                     reinterpret_cast<const unsigned char*>(passphrase.data()),
                     static_cast<int>(passphrase.size()), 1, key, iv) != 32)
    throw std::runtime_error("key derivation failed");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> cipher(EVP_CIPHER_CTX_new(),
                                                                         EVP_CIPHER_CTX_free);
  std::string sealed = "Salted__" + std::string(reinterpret_cast<const char*>(salt), sizeof salt);
  // The extra 32 bytes cover CBC padding, which adds at most one 16-byte block.
  std::string out(plaintext.size() + 32, '\0');
  int length = 0, last = 0;
  if (!cipher || EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
      EVP_EncryptUpdate(cipher.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                        reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &last) != 1)
    throw std::runtime_error("encryption failed");
  // Only the bytes the update and final calls actually wrote are kept. For example, 100 bytes of
  // plaintext encrypt to 112.
  sealed += out.substr(0, static_cast<std::size_t>(length + last));
  // Sized for base64 plus the NUL that EVP_EncodeBlock writes. For 128 sealed bytes that is 4*43 =
  // 172 characters plus 1, and the resize then drops the NUL.
  std::string base64(4 * ((sealed.size() + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()),
                      reinterpret_cast<const unsigned char*>(sealed.data()), static_cast<int>(sealed.size()));
  base64.resize(static_cast<std::size_t>(written));
  // The random hex prefix goes in front of the base64 text and is not part of the encrypted data.
  return randomHex(16) + base64;
}

// Reads the user's stored private key as JWK JSON and takes the first 32 characters of its "d"
// member. A missing key, unparseable JSON, or a "d" shorter than 32 gives nothing.
std::optional<std::string> demoPassphrase(Backend& backend, std::int64_t user) {
  auto row = backend.db().queryOne(
      "SELECT private_key FROM device_keys WHERE user_id = ? AND private_key IS NOT NULL", {user});
  if (!row) return std::nullopt;
  boost::system::error_code ec;
  const auto jwk = json::parse(row->text(0), ec);
  if (ec || !jwk.is_object()) return std::nullopt;
  const auto* d = jwk.as_object().if_contains("d");
  if (d == nullptr || !d->is_string() || d->as_string().size() < 32) return std::nullopt;
  return std::string(d->as_string().subview(0, 32));
}

json::object contact(std::int64_t id, const char* name, std::initializer_list<const char*> phones,
                     std::initializer_list<const char*> emails) {
  // The phones and emails arrays are added only when non-empty, so a contact with no phone has no
  // "phones" member at all.
  json::object out{{"id", id}, {"name", name}};
  json::array p, e;
  for (const char* phone : phones) p.push_back(json::object{{"phone", phone}});
  for (const char* email : emails) e.push_back(json::object{{"email", email}});
  if (!p.empty()) out["phones"] = std::move(p);
  if (!e.empty()) out["emails"] = std::move(e);
  return out;
}

}  // namespace

// Needs all four demo users. If any is missing, nothing is seeded.
void seedDemoPeople(Backend& backend) {
  blocking::ensureSchema(backend.db());
  const auto ann = backend.userByUsername("ann_lee");
  const auto bob = backend.userByUsername("bob_stone");
  const auto carla = backend.userByUsername("carla_diaz");
  const auto dmitri = backend.userByUsername("dmitri");
  if (!ann || !bob || !carla || !dmitri) return;
  // An existing device_contacts row for the first user marks the seed as done, which keeps
  // repeated start-ups from adding duplicates.
  if (backend.db().queryOne("SELECT 1 FROM device_contacts WHERE user_id = ?", {*ann}))
    return;  // seeded already

  // Ann's phone saved her address book: the desktop finds Bob, Carla and Dmitri among her contacts.
  if (const auto passphrase = demoPassphrase(backend, *ann)) {
    // Contacts 1 to 3 carry the other demo users' numbers and addresses. Contacts 4 and 5 are
    // people who have no account.
    const json::array phone_list{contact(1, "Bob Stone", {"+34612345002"}, {}),
                                 contact(2, "Carla", {}, {"carla@velmora.test"}),
                                 contact(3, "Dmitri Orlov", {"+34612345004"}, {"dmitri@velmora.test"}),
                                 contact(4, "Grandma", {"+34600000111"}, {}),
                                 contact(5, "Plumber Joe", {"+34600000222"}, {"joe@plumbing.example"})};
    // sealForDemo is called separately for each table, so the two rows hold different ciphertexts
    // of the same list.
    const auto sealed = sealForDemo(json::serialize(phone_list), *passphrase);
    backend.db().exec("INSERT INTO device_contacts(user_id, device_id, data, updated_at) VALUES (?, ?, ?, ?)",
                      {*ann, std::string("ann_lee-ios-17.1"), sealed, backend.now()});
    backend.db().exec("INSERT OR REPLACE INTO combined_contacts(user_id, data, updated_at) VALUES (?, ?, ?)",
                      {*ann, sealForDemo(json::serialize(phone_list), *passphrase), backend.now()});
  }

  // Notifications waiting for Ann: Dmitri's invitation to "Trip plans", a mention from Bob, a missed call.
  if (auto invite = backend.db().queryOne("SELECT i.id, i.chat_id, c.avatar FROM chat_invites i JOIN chats c "
                                          "ON c.id = i.chat_id WHERE i.user_id = ? "
                                          "ORDER BY i.id LIMIT 1",
                                          {*ann})) {
    // Built from the user's earliest invite by id, so the notification carries a real invite and
    // chat id together with that chat's avatar.
    backend.addNotification(*ann, json::object{{"chat_invite", json::object{{"invite_id", invite->integer(0)},
                                                                            {"chat_id", invite->integer(1)},
                                                                            {"is_public", false},
                                                                            {"chat_avatar", invite->text(2)},
                                                                            {"sender", "dmitri"}}}});
  }
  // Bob's question comes in their chat of two (the group chats keep their demo history as it is).
  if (auto direct = backend.db().queryOne("SELECT id FROM chats WHERE name = '@ann_lee, @bob_stone'")) {
    // The chat is located by its stored name. If no chat has that name, no message is posted.
    if (auto chat = chats::findChat(backend, direct->integer(0))) {
      chats::postMessage(backend, *chat, *bob,
                         json::object{{"text", "@ann_lee could you bring the first-aid kit on Saturday?"},
                                      {"media", json::array{}}});
    }
  }
  // A call notification from 3600 before now(), not yet accepted, with both users as participants.
  backend.addNotification(
      *ann,
      json::object{
          {"call",
           json::object{
               {"call_id", 1},
               {"is_accepted", false},
               {"call_datetime", backend.now() - 3600},
               {"participants_users_data",
                json::array{
                    json::object{{"username", "dmitri"}, {"user_avatar", ""}, {"fullname", "Dmitri Orlov"}},
                    json::object{{"username", "ann_lee"}, {"user_avatar", ""}, {"fullname", "Ann Lee"}}}}}}});

  // Carla keeps Dmitri out.
  backend.db().exec("INSERT OR IGNORE INTO blocked_users(user_id, blocked_id, created_at) VALUES (?, ?, ?)",
                    {*carla, *dmitri, backend.now()});
}

}  // namespace velmora::standin
