/*
 * Rebuilds the two stored contact lists in eight steps. The combined list from the server plus the
 * imported cards are cleaned, sealed and saved as this device's list. Every device's list is then
 * fetched, numbered, stored, merged and saved back as the combined list. Finally the merged list
 * is matched to velmora users. Each await that can outlast a cancellation is followed by a check
 * of `alive`, so a cancelled run stops with nothing returned but keeps whatever the store already
 * received. The same store keys are shared by the backup save and the user addition.
 */
#include "people/contacts_sync.h"

#include <boost/json.hpp>

#include "core/rest/reachability.h"
#include "core/store/device_key.h"
#include "e2ee/key_backup.h"
#include "people/people_api.h"

namespace velmora::people {

namespace json = boost::json;

namespace {

// JSON text of a list, made on the worker pool: ten thousand contacts are a megabyte of text.
Task<std::string> serialized(core::Context& ctx, std::vector<SystemContact> list) {
  // The list is moved into the job, so the worker thread owns its copy while the coroutine waits.
  auto job = [list = std::move(list)] { return json::serialize(toJson(list)); };
  co_return co_await ctx.workers.run(std::move(job));
}

// The entries of a list's JSON text, parsed on the worker pool. Text that is not JSON raises.
Task<std::vector<SystemContact>> parsedList(core::Context& ctx, std::string text) {
  auto job = [text = std::move(text)] { return systemContactsFromJson(json::parse(text)); };
  co_return co_await ctx.workers.run(std::move(job));
}

// Anything but a JSON string reads as empty. A missing username still yields a device id,
// "-web-<os version>".
std::string textOf(const json::value& v) {
  return v.is_string() ? std::string(v.as_string()) : std::string();
}

}  // namespace

// A stored value that is not an array leaves its optional empty, which makes `complete()` false.
Task<ContactLists> storedContactLists(core::Context& ctx) {
  ContactLists lists;
  const json::value system = co_await ctx.store.read(kStoredSystemContacts);
  const json::value velmora = co_await ctx.store.read(kStoredVelmoraContacts);
  if (system.is_array()) lists.system = systemContactsFromJson(system);
  if (velmora.is_array()) lists.velmora = velmoraContactsFromJson(velmora);
  co_return lists;
}

Task<void> removeContactLists(core::Context& ctx) {
  co_await ctx.store.erase(kStoredSystemContacts);
  co_await ctx.store.erase(kStoredVelmoraContacts);
}

std::string contactsDeviceId(std::string_view username, std::string_view os_version) {
  return std::string(username) + "-web-" + std::string(os_version);
}

Task<std::optional<SyncResult>> synchroniseContacts(core::Context& ctx,
                                                    std::vector<AddressBookEntry> imported,
                                                    std::vector<VelmoraContact> velmora_shown,
                                                    const core::AbortSignal& signal) {
  // `alive` is checked after the awaits below; once it reports an abort, the function returns
  // nothing instead of going on.
  const auto alive = signal.watch();
  const std::string username = textOf(co_await ctx.store.read("stored_account_username"));
  if (alive.aborted()) co_return std::nullopt;

  // 1. The source: the combined list the account's devices saved, then this device's own cards.
  std::vector<AddressBookEntry> source;
  // A null envelope means the request could not start and ends the run. An empty envelope means no
  // combined list was ever saved.
  try {
    auto envelope = co_await e2ee::getCombinedContacts(ctx, signal);
    if (!envelope || alive.aborted()) co_return std::nullopt;
    // An account whose devices never saved a list has none: an empty source.
    if (!envelope->empty()) {
      std::string plain = co_await ctx.store.decryptPk(std::move(*envelope));
      auto combined = co_await parsedList(ctx, std::move(plain));
      source = toAddressBook(combined);
    }
  } catch (const std::exception& e) {
    // Cancellation is passed on. Any other failure to fetch, decrypt or parse is logged, and the
    // sync continues with only the imported cards.
    if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
    ctx.log(json::object{{"error", e.what()}}, kCombinedLoadError);
    source.clear();
  }
  for (auto& entry : imported) {
    // Imported cards are numbered after the combined entries. With three combined entries, two
    // cards get ids "4" and "5".
    entry.id = std::to_string(source.size() + 1);
    source.push_back(std::move(entry));
  }

  // 2. and 3. Cleaned, sealed and saved as this device's list.
  auto clean = [source = std::move(source)] { return cleanEntries(source); };
  auto cleaned = co_await ctx.workers.run(std::move(clean));
  {
    // The cleaned list is only needed as text, so it is moved into the serialisation.
    auto text = co_await serialized(ctx, std::move(cleaned));
    auto envelope = co_await ctx.store.encryptPk(std::move(text));
    if (alive.aborted()) co_return std::nullopt;
    const auto saved = co_await e2ee::saveDeviceContacts(
        ctx, contactsDeviceId(username, core::systemOsVersion()), std::move(envelope), signal);
    if (!saved || alive.aborted()) co_return std::nullopt;
  }

  // 4. Every device's list, opened one after another, then numbered and stored as it came.
  auto devices = co_await e2ee::getDevicesContacts(ctx, signal);
  if (!devices || alive.aborted()) co_return std::nullopt;
  std::vector<SystemContact> all;
  // Devices are decrypted and parsed one at a time, in the order the server lists them.
  for (auto& device : *devices) {
    std::string plain = co_await ctx.store.decryptPk(std::move(device.data));
    auto entries = co_await parsedList(ctx, std::move(plain));
    if (alive.aborted()) co_return std::nullopt;
    all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  // Ids run across all devices together: lists of 2 and 3 entries become 1 to 5. This lets the
  // merge keep the largest id of each group.
  numberEntries(all);
  json::value numbered = toJson(all);
  // The numbered, unmerged list is stored first. A failure in the merge leaves this list in the
  // store.
  co_await ctx.store.write(kStoredSystemContacts, std::move(numbered));
  if (alive.aborted()) co_return std::nullopt;

  // 5. One entry per person.
  auto merge = [all = std::move(all)] { return mergeContacts(all); };
  SyncResult result;
  result.system = co_await ctx.workers.run(std::move(merge));
  json::value merged = toJson(result.system);
  // Overwrites the numbered list stored just above.
  co_await ctx.store.write(kStoredSystemContacts, std::move(merged));
  if (alive.aborted()) co_return std::nullopt;

  // 6. The merged list becomes the combined list.
  {
    // `result.system` is passed by copy because the detection request and the result still need
    // it.
    auto text = co_await serialized(ctx, result.system);
    auto envelope = co_await ctx.store.encryptPk(std::move(text));
    if (alive.aborted()) co_return std::nullopt;
    const auto saved = co_await e2ee::saveCombinedContacts(ctx, std::move(envelope), signal);
    if (!saved || alive.aborted()) co_return std::nullopt;
  }

  // 7. and 8. Who among them uses velmora.
  auto request = detectionRequest(result.system);
  auto answer = co_await detectUsers(ctx, std::move(request.phones), std::move(request.emails), signal);
  if (!answer || alive.aborted()) co_return std::nullopt;
  // Detection starts from the list as shown and only appends or extends entries. Contacts already
  // shown are kept even if they are no longer detected.
  result.velmora = std::move(velmora_shown);
  applyDetection(result.velmora, *answer);
  json::value velmora = toJson(result.velmora);
  co_await ctx.store.write(kStoredVelmoraContacts, std::move(velmora));
  co_return result;
}

Task<std::optional<bool>> saveServerBackup(core::Context& ctx, const core::AbortSignal& signal) {
  const json::value stored = co_await ctx.store.read(kStoredSystemContacts);
  auto text = co_await serialized(ctx, systemContactsFromJson(stored));
  auto envelope = co_await ctx.store.encryptPk(std::move(text));
  // Returns whatever the combined-list save reports, with nothing when it could not start.
  co_return co_await e2ee::saveCombinedContacts(ctx, std::move(envelope), signal);
}

Task<void> addUserToContacts(core::Context& ctx, FoundUser user, const core::AbortSignal& signal) {
  const json::value system = co_await ctx.store.read(kStoredSystemContacts);
  if (system.is_array()) {
    // Checked before any change, so a duplicate in the system list leaves both lists untouched.
    if (isAlreadyIn(system.as_array(), user)) throw ContactAlreadyExistsError();
    json::array list = system.as_array();
    list.push_back(systemEntryFor(user).toJson());
    json::value stored = list;
    co_await ctx.store.write(kStoredSystemContacts, std::move(stored));
    // The appended list is captured by copy for serialisation on the worker pool.
    auto serialize = [list] { return json::serialize(list); };
    auto text = co_await ctx.workers.run(std::move(serialize));
    auto envelope = co_await ctx.store.encryptPk(std::move(text));
    co_await e2ee::saveCombinedContacts(ctx, std::move(envelope), signal);
  }
  const json::value velmora = co_await ctx.store.read(kStoredVelmoraContacts);
  if (velmora.is_array()) {
    // By this point a system entry may already be stored and saved as the combined list, and that
    // stays when this throws.
    if (isAlreadyIn(velmora.as_array(), user)) throw ContactAlreadyExistsError();
    json::array list = velmora.as_array();
    list.push_back(velmoraEntryFor(user).toJson());
    json::value stored = std::move(list);
    co_await ctx.store.write(kStoredVelmoraContacts, std::move(stored));
  }
}

}  // namespace velmora::people
