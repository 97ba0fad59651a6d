#pragma once

// What the two file screens share: both stores' lists (cached, then fetched), the rows they publish, and the
// file's menu with its details, download, link copy and deletion. `Files` and `FilesSearch` decide which
// rows are shown (tabs, search term) and add their own menus.
//
// Published state: "loaded", "details" (the file shown in detail, or null), "clipboard" ({serial, text}:
// the view copies the text, then acts "copied"). List "files": one row per shown file
// {key, order, name, link, size_value, size_unit, expires, storage}.
// Actions: "refresh", "menu" {key}, "details:<key>", "download:<key>", "copy_link:<key>", "delete:<key>",
// "delete_confirmed:<key>", "details_close", "copied".

#include <boost/json/object.hpp>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "account/files/file_rules.h"
#include "account/files/files_api.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::account {

inline constexpr const char* kFilesCacheKey = "stored_files_all";

class FileListScreen : public core::ViewModel {
 public:
  // `language` names the interface language dates are written in.
  FileListScreen(core::ClientContext& cc, std::string route_name, std::string group,
                 std::function<std::string()> language);

  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

  const std::vector<StoredFile>& files() const { return files_; }

 protected:
  // Whether a file is shown now.
  virtual bool shown(const StoredFile& file) const = 0;
  // The screen's own actions; nothing when the action is not one of them.
  virtual core::Task<std::optional<boost::json::value>> actOwn(const std::string& /*verb*/,
                                                               const std::string& /*key*/,
                                                               const boost::json::value& /*args*/) {
    co_return std::nullopt;
  }

  core::Task<void> load(bool fetch);
  // Publishes the shown rows again (after a tab, a search term or a list changed).
  void publishRows();
  void setFiles(std::vector<StoredFile> files);
  const StoredFile* find(const std::string& key) const;
  core::Task<void> saveCache();
  std::string key(std::string_view name) const { return group_ + std::string(name); }
  // Shows a toast for a failed request unless it was cancelled; false when it was cancelled.
  bool failed(std::string_view what);

  core::ClientContext& cc_;
  std::string group_;  // catalogue group, "files.files." or "filessearch.filessearch."
  std::vector<StoredFile> files_;
  std::function<std::string()> language_;

 private:
  boost::json::object rowOf(const StoredFile& file, std::size_t order) const;
  void showMenu(const StoredFile& file);
  void showDetails(const StoredFile& file);
  core::Task<void> download(StoredFile file);
  core::Task<void> remove(StoredFile file);

  std::map<std::string, boost::json::object> published_;
  int clipboard_serial_ = 0;
  bool fetching_ = false;
};

}  // namespace velmora::account
