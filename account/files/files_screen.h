#pragma once

// "Files" ("/account/files"): both stores' files, newest first, under the tabs "All", "Simple FS" and
// "Distributed FS"; uploads to either store with their progress; the DFS recycle bin.
//
// Beyond FileListScreen's state: "title", "tabs" [{name, label}], "tab", "upload" (null, or {chosen:
// [{key, name, size_value, size_unit, picture}], busy, progress 0..1}), "bin" (null, or {term, busy}) and
// the list "deleted" (the bin's rows that match its search). Actions beyond FileListScreen's: "tab" {name},
// "screen_menu", "upload_open", the file transfer of IncomingFiles, "upload_remove" {key}, "upload_close",
// "upload" {storage: "SFS"|"DFS"}, "delete_all_dfs", "view_deleted", "bin_search" {term}, "bin_close",
// "recover:<key>", "destroy:<key>", "recover_all", "destroy_all".

#include <filesystem>
#include <memory>

#include "account/files/file_list_screen.h"
#include "account/files/incoming_files.h"

namespace velmora::account {

inline constexpr const char* kFilesRoute = "Files";
// A batch may be large; the stores refuse what they will not keep.
inline constexpr std::uint64_t kMaxUploadBytes = 1ull << 30;

class FilesScreen : public FileListScreen {
 public:
  FilesScreen(core::ClientContext& cc, std::function<std::string()> language, std::filesystem::path upload_dir);

  void start() override;
  FilesTab tab() const { return tab_; }

 protected:
  bool shown(const StoredFile& file) const override { return inTab(file, tab_); }
  core::Task<std::optional<boost::json::value>> actOwn(const std::string& verb, const std::string& key,
                                                       const boost::json::value& args) override;

 private:
  void showScreenMenu();
  void publishUpload();
  core::Task<void> upload(Storage storage);
  core::Task<void> loadBin();
  void publishBin();
  core::Task<void> binAction(std::string verb, std::string key);

  FilesTab tab_ = FilesTab::kAll;
  IncomingFiles incoming_;
  bool upload_open_ = false;
  bool uploading_ = false;
  double progress_ = 0;
  std::vector<std::string> chosen_;  // received file ids, in the order chosen
  bool bin_open_ = false;
  bool bin_busy_ = false;
  std::string bin_term_;
  std::vector<StoredFile> deleted_;
};

}  // namespace velmora::account
