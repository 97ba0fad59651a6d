/*
 * Runs the list shared by the file screens. start resets the published state and calls
 * load(false), which first shows the cached list and then fetches the SFS and DFS stores in that
 * order; the list and the cache are replaced only when both stores answered. publishRows compares
 * the rows shown now with the rows published last and sends a reset, a removal or an upsert of
 * list rows. act splits "verb:key" actions and offers each one to the subclass's actOwn first. It
 * then handles the menu, details, download, link copy and two-step deletion, and passes any other
 * verb to ViewModel::act.
 */
#include "account/files/file_list_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/platform/platform.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// Downloads may take up to five minutes before the request times out.
constexpr std::chrono::seconds kDownloadTimeout{300};

// Gives an empty text when args is not an object or the member is missing or is not text.
std::string textArg(const json::value& args, std::string_view name) {
  if (!args.is_object()) return {};
  const auto* v = args.as_object().if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

json::object button(std::string text, std::string action) {
  return json::object{{"text", std::move(text)}, {"action", std::move(action)}};
}

}  // namespace

FileListScreen::FileListScreen(core::ClientContext& cc, std::string route_name, std::string group,
                               std::function<std::string()> language)
    : ViewModel(cc.context.executor, cc.app, std::move(route_name)),
      cc_(cc),
      group_(std::move(group)),
      language_(std::move(language)) {}

// Marks the screen not loaded and clears details and clipboard before load(false) reads the cache.
void FileListScreen::start() {
  setState("loaded", false);
  setState("details", nullptr);
  setState("clipboard", nullptr);
  run(load(false), "loading the files");
}

// Reads std::current_exception, so it must be called inside a catch block. A cancellation returns
// false so that the caller rethrows it. An ApiError always toasts, and any other exception toasts
// only when it is not a server failure.
bool FileListScreen::failed(std::string_view what) {
  const auto error = std::current_exception();
  if (core::detail::isCancellation(error)) return false;
  try {
    std::rethrow_exception(error);
  } catch (const core::ApiError& e) {
    // The store refused: say so. Without any answer the shell's one line already tells it.
    cc_.context.log(json::object{{"status", e.status()}, {"error", e.what()}}, what);
    cc_.app.toast("feedback.feedback.something_went_wrong_please_try_again");
  } catch (const std::exception& e) {
    cc_.context.log(json::object{{"error", e.what()}}, what);
    if (!core::isServerFailure(error)) cc_.app.toast("feedback.feedback.something_went_wrong_please_try_again");
  }
  return true;
}

core::Task<void> FileListScreen::load(bool fetch) {
  // alive is checked after each await so that a closed screen no longer changes its state.
  const auto alive = signal().watch();
  if (!fetch) {
    // What the last visit saw comes first; the stores answer after.
    const auto cached = co_await cc_.context.store.read(kFilesCacheKey);
    if (alive.aborted()) co_return;
    // The cache is applied only while no files are held, so a late cache read cannot overwrite a
    // list that is already shown. A type_storage of "DFS" selects DFS, and anything else means
    // SFS.
    if (cached.is_array() && files_.empty()) {
      std::vector<StoredFile> files;
      for (const auto& entry : cached.as_array()) {
        if (!entry.is_object()) continue;
        const auto* type = entry.as_object().if_contains("type_storage");
        const auto storage = type && type->is_string() && type->as_string() == "DFS" ? Storage::kDfs : Storage::kSfs;
        if (auto file = StoredFile::fromJson(entry, storage)) files.push_back(std::move(*file));
      }
      setFiles(std::move(files));
    }
  }
  // A load that starts while another is fetching stops after the cache step.
  if (fetching_) co_return;
  fetching_ = true;
  std::vector<StoredFile> all;
  bool complete = true;
  // An empty answer from a store marks the fetch incomplete without throwing.
  for (const auto storage : {Storage::kSfs, Storage::kDfs}) {
    try {
      auto listed = co_await listFiles(cc_.context, storage, signal());
      if (alive.aborted()) co_return;
      if (!listed) {
        complete = false;
        continue;
      }
      for (auto& file : *listed) all.push_back(std::move(file));
    } catch (const std::exception&) {
      // A cancellation or a closed screen rethrows; any other failure is logged and only marks the
      // fetch incomplete.
      if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
      // One store that does not answer leaves what was shown of both.
      complete = false;
      cc_.context.log(json::object{{"storage", storageName(storage)}}, "loading a file list failed");
    }
  }
  fetching_ = false;
  // Only a complete fetch replaces the list and the cache, yet "loaded" becomes true either way.
  if (complete) {
    setFiles(std::move(all));
    co_await saveCache();
    if (alive.aborted()) co_return;
  }
  setState("loaded", true);
}

void FileListScreen::setFiles(std::vector<StoredFile> files) {
  sortNewestFirst(files);
  files_ = std::move(files);
  publishRows();
}

core::Task<void> FileListScreen::saveCache() {
  json::array cached;
  for (const auto& file : files_) cached.push_back(file.json);
  co_await cc_.context.store.write(kFilesCacheKey, std::move(cached));
}

// Finds a file by id_array with a linear search; null means the file is no longer held.
const StoredFile* FileListScreen::find(const std::string& key) const {
  for (const auto& file : files_) {
    if (file.id_array == key) return &file;
  }
  return nullptr;
}

// order counts only the shown rows, so hidden files leave no gaps.
json::object FileListScreen::rowOf(const StoredFile& file, std::size_t order) const {
  const auto size = sizeText(file.size);
  return json::object{{"key", file.id_array},
                      {"order", order},
                      {"name", file.filename},
                      {"link", file.link},
                      {"size_value", size.value},
                      {"size_unit", size.unit},
                      {"expires", expiryText(file.expire_date, language_())},
                      {"storage", storageName(file.storage)}};
}

// Rows are keyed by id_array. changed holds rows that are new or differ; gone holds keys that were
// published but are not shown now. For example, published {A, B} and shown {B', C} send remove [A]
// and upsert [B', C]. The first non-empty publish sends a full reset, and an empty list published
// while nothing is shown resets to empty.
void FileListScreen::publishRows() {
  std::map<std::string, json::object> rows;
  std::size_t order = 0;
  for (const auto& file : files_) {
    if (shown(file)) rows[file.id_array] = rowOf(file, order++);
  }
  json::array changed;
  json::array gone;
  for (const auto& [key, row] : rows) {
    auto old = published_.find(key);
    if (old == published_.end() || old->second != row) changed.push_back(row);
  }
  for (const auto& [key, row] : published_) {
    if (!rows.contains(key)) gone.push_back(json::value(key));
  }
  if (published_.empty() && !rows.empty()) {
    listReset("files", std::move(changed));
  } else {
    if (!gone.empty()) listRemove("files", std::move(gone));
    if (!changed.empty()) listUpsert("files", std::move(changed));
    if (rows.empty() && published_.empty()) listReset("files", json::array{});
  }
  published_ = std::move(rows);
}

// Each button carries a "verb:id" action that comes back to act; the cancel button has no action.
void FileListScreen::showMenu(const StoredFile& file) {
  const auto& id = file.id_array;
  cc_.app.sheet(json::object{
      {"header", key("actions_for_the_file")},
      {"screen", name()},
      {"buttons", json::array{button(key("details"), "details:" + id), button(key("download"), "download:" + id),
                              button(key("copy_link"), "copy_link:" + id),
                              json::object{{"text", key("delete")}, {"action", "delete:" + id}, {"role", "destructive"}},
                              json::object{{"text", key("cancel")}, {"role", "cancel"}}}}});
}

// The creation date goes through expiryText as well, so it is written the same way. picture and
// video stay empty unless the extension matches.
void FileListScreen::showDetails(const StoredFile& file) {
  const auto size = sizeText(file.size);
  json::object details{{"key", file.id_array},
                       {"name", file.filename},
                       {"size_value", size.value},
                       {"size_unit", size.unit},
                       {"storage", storageName(file.storage)},
                       {"created", expiryText(file.creation_date, language_())},
                       {"expires", expiryText(file.expire_date, language_())},
                       {"picture", ""},
                       {"video", ""}};
  // A picture comes through the client's cache; a video plays from its address once it is known to exist.
  if (isPictureName(file.filename)) details["picture"] = cc_.context.picture(file.link);
  if (isVideoName(file.filename)) details["video"] = cc_.context.mediaAddress(file.link);
  setState("details", std::move(details));
}

// The file is taken by copy so that it outlives a refresh of files_. Any status outside 200–299 is
// logged and toasted, and a success saves the body under the file's name.
core::Task<void> FileListScreen::download(StoredFile file) {
  const auto alive = signal().watch();
  core::HttpRequest request{.method = "GET", .url = file.link};
  request.timeout = kDownloadTimeout;
  core::HttpResponse response;
  try {
    response = co_await cc_.context.http.send(std::move(request), &signal());
  } catch (const std::exception&) {
    if (alive.aborted() || !failed("downloading a file")) throw;
    co_return;
  }
  if (alive.aborted()) co_return;
  if (response.status < 200 || response.status > 299) {
    cc_.context.log(json::object{{"status", response.status}}, "downloading a file failed");
    cc_.app.toast("feedback.feedback.something_went_wrong_please_try_again");
    co_return;
  }
  co_await core::saveFile(cc_.context.executor, cc_.platform, file.filename, std::move(response.body));
}

// An empty optional from deleteFile means nothing was deleted, so the list is left as it is.
// Otherwise the file is dropped and the rows are republished. The open details are cleared if they
// show this file, and the cache is saved.
core::Task<void> FileListScreen::remove(StoredFile file) {
  const auto alive = signal().watch();
  std::optional<bool> done;
  try {
    done = co_await deleteFile(cc_.context, file.storage, file.id, signal());
  } catch (const std::exception&) {
    if (alive.aborted() || !failed("deleting a file")) throw;
    co_return;
  }
  if (alive.aborted() || !done) co_return;
  std::erase_if(files_, [&](const StoredFile& f) { return f.id_array == file.id_array; });
  publishRows();
  if (textArg(state().contains("details") ? state().at("details") : json::value(), "key") == file.id_array) {
    setState("details", nullptr);
  }
  co_await saveCache();
}

// The action is split at its first colon, so "download:DFS:2" gives the verb "download" and the
// key "DFS:2". An action without a colon takes its key from args.key, as "menu" does.
core::Task<json::value> FileListScreen::act(std::string action, json::value args) {
  const auto colon = action.find(':');
  const std::string verb = action.substr(0, colon);
  const std::string key_arg = colon == std::string::npos ? textArg(args, "key") : action.substr(colon + 1);
  // The subclass's own actions come first.
  if (auto own = co_await actOwn(verb, key_arg, args)) co_return std::move(*own);
  if (verb == "refresh") {
    co_await load(true);
    co_return nullptr;
  }
  if (verb == "details_close") {
    setState("details", nullptr);
    co_return nullptr;
  }
  if (verb == "copied") {
    setState("clipboard", nullptr);
    co_return nullptr;
  }
  const StoredFile* file = find(key_arg);
  // Only these verbs need a file; any other verb goes to the base class.
  if (verb == "menu" || verb == "details" || verb == "download" || verb == "copy_link" || verb == "delete" ||
      verb == "delete_confirmed") {
    // A file that is gone meanwhile (deleted elsewhere, a refresh) has nothing left to do.
    if (file == nullptr) co_return nullptr;
  } else {
    co_return co_await ViewModel::act(std::move(action), std::move(args));
  }
  if (verb == "menu") {
    showMenu(*file);
  } else if (verb == "details") {
    showDetails(*file);
  } else if (verb == "download") {
    // The download runs detached, while a confirmed deletion is awaited.
    run(download(*file), "downloading a file");
  } else if (verb == "copy_link") {
    // The serial rises on each copy, so copying the same link twice still changes the state.
    setState("clipboard", json::object{{"serial", ++clipboard_serial_}, {"text", file->link}});
  } else if (verb == "delete") {
    // The question depends on the store, and the confirm button sends delete_confirmed with the
    // same key.
    const char* question = file->storage == Storage::kDfs ? "are_you_sure_you_want_to_delete_dfs_this_file"
                                                           : "are_you_sure_you_want_to_delete_sfs_this_file";
    cc_.app.alert(json::object{
        {"message", key(question)},
        {"screen", name()},
        {"buttons", json::array{json::object{{"text", key("cancel")}, {"role", "cancel"}},
                                button(key("confirm"), "delete_confirmed:" + file->id_array)}}});
  } else if (verb == "delete_confirmed") {
    co_await remove(*file);
  }
  co_return nullptr;
}

}  // namespace velmora::account
