#include "core/store/plain_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <fstream>
#include <sstream>

#include "core/store/device_key.h"

namespace velmora::core {

PlainSettings::PlainSettings(std::filesystem::path file) : file_(std::move(file)) {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return;
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  auto parsed = boost::json::parse(text.str(), ec);
  if (!ec && parsed.is_object()) values_ = std::move(parsed.as_object());
}

std::optional<boost::json::value> PlainSettings::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (const auto* v = values_.if_contains(key)) return *v;
  return std::nullopt;
}

void PlainSettings::set(std::string_view key, boost::json::value value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
  save(false);
}

void PlainSettings::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (values_.erase(key)) save(false);
}

void PlainSettings::clear() {
  std::lock_guard lock(mutex_);
  values_.clear();
  save(true);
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
  save(true);
  return id;
}

bool PlainSettings::save(bool durable) const {
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  const auto temp = std::filesystem::path(file_).concat(".tmp");
  const std::string text = boost::json::serialize(values_);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (ok && durable) ok = ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    std::filesystem::remove(temp, ec);
    return false;
  }
  std::filesystem::rename(temp, file_, ec);
  return !ec;
}

}  // namespace velmora::core
