#pragma once

// "FilesSearch" ("/account/files/search"): both stores' files whose name contains the search term as typed,
// under the tabs "Simple FS" and "Distributed FS"; the chosen tab is kept in the plain preference
// "FilesSearch_selected_tab". The file actions are those of FileListScreen.
//
// Beyond FileListScreen's state: "tabs" [{name, label}], "tab", "term". Actions: "tab" {name},
// "search" {term}.

#include "account/files/file_list_screen.h"

namespace velmora::account {

inline constexpr const char* kFilesSearchRoute = "FilesSearch";
inline constexpr const char* kFilesSearchTabKey = "FilesSearch_selected_tab";

class FilesSearchScreen : public FileListScreen {
 public:
  FilesSearchScreen(core::ClientContext& cc, std::function<std::string()> language);
  void start() override;

 protected:
  bool shown(const StoredFile& file) const override;
  core::Task<std::optional<boost::json::value>> actOwn(const std::string& verb, const std::string& key,
                                                       const boost::json::value& args) override;

 private:
  FilesTab tab_ = FilesTab::kSfs;
  std::string term_;
};

}  // namespace velmora::account
