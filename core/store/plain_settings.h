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
// atomically (temporary file + rename) on every change, so a crash leaves the old or the new file.
class PlainSettings {
 public:
  static constexpr std::string_view kInstallationIdKey = "installation_id";

  // A missing or unreadable file is an empty area.
  explicit PlainSettings(std::filesystem::path file);

  std::optional<boost::json::value> get(std::string_view key) const;
  void set(std::string_view key, boost::json::value value);
  void remove(std::string_view key);
  // Sign-out empties the area; the next start creates a new installation id.
  void clear();

  // The installation id, created and written durably on first use. When it cannot be written the fresh id
  // serves this run only.
  std::string installationId();

 private:
  bool save(bool durable) const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  boost::json::object values_;
};

}  // namespace velmora::core
