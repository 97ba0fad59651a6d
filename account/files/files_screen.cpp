/*
 * Runs the Files screen on top of FileListScreen, adding store tabs, an upload panel and the DFS
 * recycle bin. actOwn dispatches every verb. Transferred files land in incoming_ with their ids in
 * chosen_; upload sends them as one batch and appends the new entries to files_. The bin keeps its
 * own deleted_ list, which loadBin fills and binAction changes after a confirmation alert. Each
 * coroutine watches signal() first and stops touching state once it reports aborted.
 */
#include "account/files/files_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/rest/reachability.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

constexpr const char* kGroup = "files.files.";

// A missing args object, a missing field or a non-string value all give the empty string.
std::string textArg(const json::value& args, std::string_view name) {
  if (!args.is_object()) return {};
  const auto* v = args.as_object().if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

json::object button(std::string text, std::string action) {
  return json::object{{"text", std::move(text)}, {"action", std::move(action)}};
}

json::object cancelButton() { return json::object{{"text", std::string(kGroup) + "cancel"}, {"role", "cancel"}}; }

}  // namespace

FilesScreen::FilesScreen(core::ClientContext& cc, std::function<std::string()> language,
                         std::filesystem::path upload_dir)
    : FileListScreen(cc, kFilesRoute, kGroup, std::move(language)),
      incoming_(cc.context, std::move(upload_dir), kMaxUploadBytes) {}

// tab_ is not reset here, so a restart keeps the tab chosen last.
void FilesScreen::start() {
  setState("title", json::string(key("files")));
  setState("tabs", json::array{json::object{{"name", "all"}, {"label", key("all")}},
                               json::object{{"name", "sfs"}, {"label", key("simple_fs")}},
                               json::object{{"name", "dfs"}, {"label", key("distributed_fs")}}});
  setState("tab", json::string(filesTabName(tab_)));
  setState("upload", nullptr);
  setState("bin", nullptr);
  FileListScreen::start();
}

void FilesScreen::showScreenMenu() {
  json::array buttons{button(key("upload_new_file"), "upload_open")};
  // The DFS-only actions, emptying the DFS and opening the bin, are left out on the Simple FS tab.
  if (tab_ != FilesTab::kSfs) {
    buttons.push_back(json::object{
        {"text", key("delete_all_files_in_dfs")}, {"action", "delete_all_dfs"}, {"role", "destructive"}});
    buttons.push_back(button(key("view_deleted_files"), "view_deleted"));
  }
  buttons.push_back(cancelButton());
  cc_.app.sheet(json::object{{"header", key("actions_in_file_list")}, {"screen", name()}, {"buttons", std::move(buttons)}});
}

void FilesScreen::publishUpload() {
  if (!upload_open_) {
    setState("upload", nullptr);
    return;
  }
  json::array chosen;
  for (const auto& id : chosen_) {
    const auto* file = incoming_.complete(id);
    // Ids whose transfer incoming_ no longer reports as complete are skipped rather than shown.
    if (file == nullptr) continue;
    const auto size = sizeText(static_cast<std::int64_t>(file->size));
    chosen.push_back(json::object{{"key", id},
                                  {"name", file->name},
                                  {"size_value", size.value},
                                  {"size_unit", size.unit},
                                  {"picture", isPictureName(file->name)}});
  }
  setState("upload", json::object{{"chosen", std::move(chosen)}, {"busy", uploading_}, {"progress", progress_}});
}

core::Task<void> FilesScreen::upload(Storage storage) {
  const auto alive = signal().watch();
  std::vector<UploadFile> files;
  for (const auto& id : chosen_) {
    if (const auto* file = incoming_.complete(id)) files.push_back(UploadFile{file->path, file->name, file->type});
  }
  // With nothing to send, or a batch already in flight, the call ends here without touching state.
  // From here on uploading_ blocks transfers, removals and closing.
  if (files.empty() || uploading_) co_return;
  uploading_ = true;
  progress_ = 0;
  publishUpload();
  std::optional<std::vector<StoredFile>> added;
  // For example, 250 of 1000 bytes sent sets progress_ to 0.25. A total of 0 would divide by zero,
  // and an aborted screen must not be touched, so both cases are ignored.
  UploadProgress progress = [this, alive](std::uint64_t sent, std::uint64_t total) {
    if (alive.aborted() || total == 0) return;
    progress_ = static_cast<double>(sent) / static_cast<double>(total);
    publishUpload();
  };
  try {
    added = co_await uploadFiles(cc_.context, storage, std::move(files), signal(), std::move(progress));
  } catch (const std::exception&) {
    // The error propagates unless the screen is alive and failed() answers true. In that case
    // added stays empty and the chosen files are kept.
    if (alive.aborted() || !failed("uploading files")) throw;
  }
  if (alive.aborted()) co_return;
  uploading_ = false;
  if (!added) {
    // Nothing is lost: the chosen files stay for another try.
    publishUpload();
    co_return;
  }
  for (auto& file : *added) files_.push_back(std::move(file));
  setFiles(std::move(files_));
  // Only a successful batch drops the transferred files and closes the panel; the cache is saved
  // last.
  for (const auto& id : chosen_) incoming_.remove(id);
  chosen_.clear();
  upload_open_ = false;
  publishUpload();
  co_await saveCache();
}

void FilesScreen::publishBin() {
  if (!bin_open_) {
    setState("bin", nullptr);
    return;
  }
  setState("bin", json::object{{"term", bin_term_}, {"busy", bin_busy_}});
  json::array rows;
  // order counts only the rows that pass the search, so it has no gaps. For example, the term
  // "rep" over "Report.pdf", "a.txt" and "rep2" gives orders 0 and 1.
  std::size_t order = 0;
  for (const auto& file : deleted_) {
    if (!matchesIgnoringCase(file.filename, bin_term_)) continue;
    const auto size = sizeText(file.size);
    rows.push_back(json::object{{"key", file.id_array},
                                {"order", order++},
                                {"name", file.filename},
                                {"size_value", size.value},
                                {"size_unit", size.unit}});
  }
  listReset("deleted", std::move(rows));
}

core::Task<void> FilesScreen::loadBin() {
  const auto alive = signal().watch();
  bin_busy_ = true;
  publishBin();
  try {
    auto listed = co_await listDeletedFiles(cc_.context, signal());
    if (alive.aborted()) co_return;
    // An empty answer keeps the previous deleted_.
    if (listed) {
      deleted_ = std::move(*listed);
      sortNewestFirst(deleted_);
    }
  } catch (const std::exception&) {
    if (alive.aborted() || !failed("loading the deleted files")) throw;
  }
  bin_busy_ = false;
  publishBin();
}

// A single-file verb needs key to match the id_array of an entry in deleted_, or nothing happens;
// the all-verbs ignore key. Local lists change only after the store has answered.
core::Task<void> FilesScreen::binAction(std::string verb, std::string key_arg) {
  const auto alive = signal().watch();
  const auto found = std::find_if(deleted_.begin(), deleted_.end(),
                                  [&](const StoredFile& f) { return f.id_array == key_arg; });
  const bool all = verb == "recover_all" || verb == "destroy_all_confirmed" || verb == "delete_all_dfs_confirmed";
  if (!all && found == deleted_.end()) co_return;
  const std::string id = all ? std::string() : found->id;
  std::optional<bool> done;
  try {
    if (verb == "recover") done = co_await recoverFile(cc_.context, id, signal());
    if (verb == "recover_all") done = co_await recoverAllFiles(cc_.context, signal());
    if (verb == "destroy_confirmed") done = co_await destroyFile(cc_.context, id, signal());
    if (verb == "destroy_all_confirmed") done = co_await destroyAllFiles(cc_.context, signal());
    if (verb == "delete_all_dfs_confirmed") done = co_await deleteAllDfsFiles(cc_.context, signal());
  } catch (const std::exception&) {
    if (alive.aborted() || !failed("changing the deleted files")) throw;
  }
  if (alive.aborted() || !done) co_return;
  // This verb changes the main list, not the bin, so it returns before deleted_ is touched.
  if (verb == "delete_all_dfs_confirmed") {
    // Into the bin: the DFS entries leave the list.
    std::erase_if(files_, [](const StoredFile& f) { return f.storage == Storage::kDfs; });
    publishRows();
    co_await saveCache();
    co_return;
  }
  // Recovered files go back to the DFS list as the store keeps them now.
  if (verb == "recover" || verb == "recover_all") {
    try {
      auto listed = co_await listFiles(cc_.context, Storage::kDfs, signal());
      if (alive.aborted()) co_return;
      if (listed) {
        // Replacing every DFS row with the fresh list shows the recovered files without doubling
        // any; SFS rows stay.
        std::erase_if(files_, [](const StoredFile& f) { return f.storage == Storage::kDfs; });
        for (auto& file : *listed) files_.push_back(std::move(file));
        setFiles(std::move(files_));
        co_await saveCache();
        if (alive.aborted()) co_return;
      }
    } catch (const std::exception&) {
      if (alive.aborted() || !failed("loading the recovered files")) throw;
    }
  }
  // The bin is trimmed even when the reload gave nothing, because the store has already made the
  // change.
  if (all) {
    deleted_.clear();
  } else {
    std::erase_if(deleted_, [&](const StoredFile& f) { return f.id_array == key_arg; });
  }
  publishBin();
}

core::Task<std::optional<json::value>> FilesScreen::actOwn(const std::string& verb, const std::string& key_arg,
                                                            const json::value& args) {
  if (verb == "tab") {
    auto tab = filesTabNamed(textArg(args, "name"));
    if (!tab) throw core::BridgeError("no such tab");
    tab_ = *tab;
    setState("tab", json::string(filesTabName(tab_)));
    publishRows();
    co_return json::value(nullptr);
  }
  if (verb == "search") {
    cc_.app.navigate("/account/files/search", false);
    co_return json::value(nullptr);
  }
  if (verb == "screen_menu") {
    showScreenMenu();
    co_return json::value(nullptr);
  }
  if (verb == "upload_open") {
    upload_open_ = true;
    publishUpload();
    co_return json::value(nullptr);
  }
  if (IncomingFiles::handles(verb)) {
    // Transfers are refused unless the panel is open and no batch is being sent, so chosen_ cannot
    // change during upload.
    if (!upload_open_ || uploading_) throw core::BridgeError("no upload is being prepared");
    json::object transfer = args.is_object() ? args.as_object() : json::object{};  // see CONVENTIONS
    auto answer = co_await incoming_.act(verb, std::move(transfer));
    // Only the end of a transfer adds a chosen id, which is read from IncomingFiles's answer; that
    // answer is also returned to the caller.
    if (verb == "file_end") {
      chosen_.push_back(textArg(answer, "id"));
      publishUpload();
    }
    co_return answer;
  }
  if (verb == "upload_remove") {
    // While a batch is in flight, removing and closing are silently ignored rather than refused.
    if (uploading_) co_return json::value(nullptr);
    std::erase(chosen_, key_arg);
    incoming_.remove(key_arg);
    publishUpload();
    co_return json::value(nullptr);
  }
  if (verb == "upload_close") {
    if (uploading_) co_return json::value(nullptr);
    incoming_.removeAll();
    chosen_.clear();
    upload_open_ = false;
    publishUpload();
    co_return json::value(nullptr);
  }
  if (verb == "upload") {
    const auto storage = textArg(args, "storage");
    if (storage != "SFS" && storage != "DFS") throw core::BridgeError("no such storage");
    co_await upload(storage == "SFS" ? Storage::kSfs : Storage::kDfs);
    co_return json::value(nullptr);
  }
  if (verb == "delete_all_dfs") {
    cc_.app.alert(json::object{{"message", key("are_you_sure_you_want_to_delete_all_dfs_files")},
                               {"screen", name()},
                               {"buttons", json::array{cancelButton(), button(key("confirm"), "delete_all_dfs_confirmed")}}});
    co_return json::value(nullptr);
  }
  if (verb == "view_deleted") {
    bin_open_ = true;
    bin_term_.clear();
    co_await loadBin();
    co_return json::value(nullptr);
  }
  if (verb == "bin_search") {
    bin_term_ = textArg(args, "term");
    publishBin();
    co_return json::value(nullptr);
  }
  if (verb == "bin_close") {
    bin_open_ = false;
    publishBin();
    // publishBin only nulls "bin" when the bin is closed, so the deleted rows must be emptied
    // here.
    listReset("deleted", json::array{});
    co_return json::value(nullptr);
  }
  if (verb == "destroy") {
    // The confirm button carries the key after a colon, so the confirmed verb reaches binAction
    // with the same key.
    cc_.app.alert(json::object{
        {"message", key("are_you_sure_you_want_to_delete_dfs_this_file_permanently")},
        {"screen", name()},
        {"buttons", json::array{cancelButton(), button(key("confirm"), "destroy_confirmed:" + key_arg)}}});
    co_return json::value(nullptr);
  }
  if (verb == "destroy_all") {
    cc_.app.alert(json::object{
        {"message", key("are_you_sure_you_want_to_delete_all_dfs_files_permanently")},
        {"screen", name()},
        {"buttons", json::array{cancelButton(), button(key("confirm"), "destroy_all_confirmed")}}});
    co_return json::value(nullptr);
  }
  if (verb == "recover" || verb == "recover_all" || verb == "destroy_confirmed" || verb == "destroy_all_confirmed" ||
      verb == "delete_all_dfs_confirmed") {
    co_await binAction(verb, key_arg);
    co_return json::value(nullptr);
  }
  co_return std::nullopt;
}

}  // namespace velmora::account
