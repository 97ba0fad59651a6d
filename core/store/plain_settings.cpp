#include "core/store/plain_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/store/device_key.h"
#include "core/store/store_files.h"

namespace velmora::core {

namespace {

// The installation id in the text of a damaged file: the value of its member when the member is still
// whole, so that a half-written or garbled file does not make the store unreadable.
std::string salvageInstallationId(const std::string& text) {
  static const std::regex kMember(
      R"re("installation_id"\s*:\s*"([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})")re");
  std::smatch match;
  if (std::regex_search(text, match, kMember)) return match[1].str();
  return {};
}

}  // namespace

PlainSettings::PlainSettings(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  in.close();
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text, ec);
  if (!ec && parsed.is_object()) {
    values_ = std::move(parsed.as_object());
    return;
  }
  damaged_ = true;
  if (const auto id = salvageInstallationId(text); !id.empty()) values_[kInstallationIdKey] = id;
  if (!text.empty()) {
    try {
      setAside(file_, "damaged");
    } catch (const std::filesystem::filesystem_error&) {
      return;  // it stays where it is; the next save replaces it with what could be read
    }
  }
  if (!values_.empty()) save();
}

std::optional<boost::json::value> PlainSettings::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (const auto* v = values_.if_contains(key)) return *v;
  return std::nullopt;
}

void PlainSettings::set(std::string_view key, boost::json::value value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  save();
}

void PlainSettings::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key)) save();
}

void PlainSettings::clear() {
  std::lock_guard lock(mutex_);
  values_.clear();
  save();
}

std::string PlainSettings::installationId() {
  std::lock_guard lock(mutex_);
  if (const auto* v = values_.if_contains(kInstallationIdKey);
      v && v->is_string() && !v->as_string().empty()) {
    return std::string(v->as_string());
  }
  const std::string id = randomUuid();
  values_[kInstallationIdKey] = id;
  // When it cannot be written it still serves the whole run (the storage key and `device_id` must agree).
  save();
  return id;
}

// Always synced before the rename: the file holds the installation id that keys the whole store, and a
// rename of unsynced data can leave an empty file after a power cut.
bool PlainSettings::save() const {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  const auto temp = std::filesystem::path(file_).concat(".tmp");
  const std::string text = boost::json::serialize(values_);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (ok) ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, file_, ec);
  if (ec) return false;
  if (const int dir = ::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace velmora::core
