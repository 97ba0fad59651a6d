/*
 * Runs the search screen on top of FileListScreen. A row is shown only when it is in the chosen
 * store's tab and its name contains the term exactly as typed. The tab is read from the plain
 * store at start and written back on each change; the term is not stored.
 */
#include "account/files/files_search_screen.h"

#include <boost/json.hpp>

#include "core/bridge/bridge.h"
#include "core/store/secure_store.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

std::string textArg(const json::value& args, std::string_view name) {
  if (!args.is_object()) return {};
  const auto* v = args.as_object().if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

FilesSearchScreen::FilesSearchScreen(core::ClientContext& cc, std::function<std::string()> language)
    : FileListScreen(cc, kFilesSearchRoute, "filessearch.filessearch.", std::move(language)) {}

void FilesSearchScreen::start() {
  // The tab chosen on the last visit; anything unreadable is the first tab.
  if (auto stored = cc_.context.store.plain().get(kFilesSearchTabKey); stored && stored->is_string()) {
    // A stored "all" is ignored as well, because this screen has no All tab, so the default Simple
    // FS stays.
    if (auto tab = filesTabNamed(stored->as_string()); tab && *tab != FilesTab::kAll) tab_ = *tab;
  }
  setState("tabs", json::array{json::object{{"name", "sfs"}, {"label", key("simple_fs")}},
                               json::object{{"name", "dfs"}, {"label", key("distributed_fs")}}});
  setState("tab", json::string(filesTabName(tab_)));
  setState("term", "");
  FileListScreen::start();
}

bool FilesSearchScreen::shown(const StoredFile& file) const {
  return inTab(file, tab_) && matchesExactly(file.filename, term_);
}

core::Task<std::optional<json::value>> FilesSearchScreen::actOwn(const std::string& verb, const std::string&,
                                                                  const json::value& args) {
  if (verb == "tab") {
    auto tab = filesTabNamed(textArg(args, "name"));
    // "all" is refused here even though filesTabNamed accepts it.
    if (!tab || *tab == FilesTab::kAll) throw core::BridgeError("no such tab");
    tab_ = *tab;
    // The tab is saved before the rows are republished, so the next visit opens on this tab.
    cc_.context.store.plain().set(kFilesSearchTabKey, json::string(filesTabName(tab_)));
    setState("tab", json::string(filesTabName(tab_)));
    publishRows();
    co_return json::value(nullptr);
  }
  if (verb == "search") {
    term_ = textArg(args, "term");
    setState("term", json::string(term_));
    publishRows();
    co_return json::value(nullptr);
  }
  co_return std::nullopt;
}

}  // namespace velmora::account
