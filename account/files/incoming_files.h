#pragma once

// Files the page hands to a screen, in Base64 pieces, written to a folder of the data directory on the
// worker pool so that no file is ever held whole in memory:
//   "file_begin" {name, type, size} -> {id};  "file_part" {id, data};  "file_end" {id};  "file_abort" {id}.
// Files still held when the owner goes are removed.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/runtime/async.h"

namespace velmora::account {

struct ReceivedFile {
  std::string id;
  std::filesystem::path path;
  std::string name;
  std::string type;
  std::uint64_t size = 0;
  bool complete = false;
};

class IncomingFiles {
 public:
  IncomingFiles(core::Context& ctx, std::filesystem::path dir, std::uint64_t max_bytes);
  ~IncomingFiles();
  IncomingFiles(const IncomingFiles&) = delete;
  IncomingFiles& operator=(const IncomingFiles&) = delete;

  // True for the four actions above.
  static bool handles(std::string_view action);
  // Runs one of them; "file_end" answers {id, name, size} and the file is then complete().
  core::Task<boost::json::value> act(std::string action, boost::json::object args);

  const ReceivedFile* complete(const std::string& id) const;
  // Forgets a file and removes it from disk.
  void remove(const std::string& id);
  void removeAll();

 private:
  core::Context& ctx_;
  std::filesystem::path dir_;
  std::uint64_t max_bytes_;
  std::map<std::string, ReceivedFile> files_;
};

}  // namespace velmora::account
