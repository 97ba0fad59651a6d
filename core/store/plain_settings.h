#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::core {

// The small unencrypted key-value area beside the store: the installation id and the last selected tab of
// tabbed screens ("Blog_selected_tab", "selected_chats_tab"). One JSON object in one file, replaced
// atomically (synced temporary file + rename) on every change, so a crash leaves the old or the new file.
class PlainSettings {
 public:
  static constexpr std::string_view kInstallationIdKey = "installation_id";

  // A missing file is an empty area. An unreadable one is moved aside (never deleted) and the installation
  // id is taken from its text when it is still there, so the store it keys stays readable.
  explicit PlainSettings(std::filesystem::path file);

  // True when the file was there but could not be read whole.
  bool wasDamaged() const { return damaged_; }

  std::optional<boost::json::value> get(std::string_view key) const;
  void set(std::string_view key, boost::json::value value);
  void remove(std::string_view key);
  // Sign-out empties the area; the next start creates a new installation id.
  void clear();

  // The installation id, created and written durably on first use. When it cannot be written the fresh id
  // serves this run only.
  std::string installationId();

 private:
  bool save() const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  boost::json::object values_;
  bool damaged_ = false;
};

}  // namespace velmora::core
