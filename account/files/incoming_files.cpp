/*
 * Receives files from the page in Base64 pieces and writes them into one folder, with every disk
 * step run on the worker pool. act() dispatches the four actions. file_begin creates an empty file
 * named by a fresh id and records a ReceivedFile. file_part decodes a piece and appends it,
 * counting the size against max_bytes_. file_end marks the entry complete, and file_abort drops
 * it. files_ is the shared state: complete() hands out only finished entries, remove() forgets an
 * entry and unlinks its file later on a worker, and the destructor unlinks whatever is left at
 * once.
 */
#include "account/files/incoming_files.h"

#include <boost/json.hpp>
#include <fstream>
#include <stdexcept>

#include "core/bridge/bridge.h"
#include "core/store/cipher_envelope.h"
#include "core/store/device_key.h"

namespace velmora::account {

namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// A missing or non-string argument gives an empty string, so an empty name fails the name check
// and an empty id is never found.
std::string textArg(const json::object& args, std::string_view name) {
  const auto* v = args.if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

// The error_code overload keeps a file that is already gone from throwing, which matters in the
// destructor and on the worker.
void removeQuietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

IncomingFiles::IncomingFiles(core::Context& ctx, fs::path dir, std::uint64_t max_bytes)
    : ctx_(ctx), dir_(std::move(dir)), max_bytes_(max_bytes) {}

IncomingFiles::~IncomingFiles() {
  // The owner may outlive the run's worker pool by a moment (a task still unwinding), so the last copies go
  // here and now: a few unlinks.
  for (const auto& [id, file] : files_) removeQuietly(file.path);
}

bool IncomingFiles::handles(std::string_view action) {
  return action == "file_begin" || action == "file_part" || action == "file_end" || action == "file_abort";
}

// The pointer stays valid until that entry is removed, since std::map does not move other elements
// on insert or erase.
const ReceivedFile* IncomingFiles::complete(const std::string& id) const {
  auto found = files_.find(id);
  return found != files_.end() && found->second.complete ? &found->second : nullptr;
}

void IncomingFiles::remove(const std::string& id) {
  auto found = files_.find(id);
  if (found == files_.end()) return;
  // The path is captured by value because the entry is erased on the next line; the unlink itself
  // happens later on a worker.
  boost::asio::post(ctx_.workers.executor(), [path = found->second.path] { removeQuietly(path); });
  files_.erase(found);
}

// Restarts from begin() each time because remove() erases the entry, invalidating any iterator
// held across the call.
void IncomingFiles::removeAll() {
  while (!files_.empty()) remove(files_.begin()->first);
}

core::Task<json::value> IncomingFiles::act(std::string action, json::object args) {
  if (action == "file_begin") {
    ReceivedFile file;
    file.id = core::randomUuid();
    file.name = textArg(args, "name");
    file.type = textArg(args, "type");
    // A name must be 1 to 255 characters.
    if (file.name.empty() || file.name.size() > 255) throw core::BridgeError("a file needs a name");
    const auto* size = args.if_contains("size");
    // The declared size is only checked when it is a number; the real limit is enforced per piece
    // in file_part.
    if (size && size->is_number() && size->to_number<double>() > static_cast<double>(max_bytes_)) {
      throw core::BridgeError("the file is too large");
    }
    // The page's name is only a label: the bytes go under the generated id.
    file.path = dir_ / file.id;
    // Named first (see CONVENTIONS on lambdas inside co_await).
    auto start = [dir = dir_, path = file.path] {
      fs::create_directories(dir);
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) throw std::runtime_error("cannot start a received file");
    };
    // The entry is added only after the empty file exists, so if the worker throws, no entry is
    // left behind.
    co_await ctx_.workers.run(std::move(start));
    auto id = file.id;
    files_[id] = std::move(file);
    co_return json::object{{"id", id}};
  }
  const auto id = textArg(args, "id");
  auto found = files_.find(id);
  if (found == files_.end()) throw core::BridgeError("no such file transfer");
  if (action == "file_abort") {
    remove(id);
    co_return nullptr;
  }
  // A finished file takes no more pieces and cannot be ended twice; file_abort is checked above
  // this, so it still works on a complete file.
  if (found->second.complete) throw core::BridgeError("the file is complete");
  if (action == "file_part") {
    auto bytes = core::base64Decode(textArg(args, "data"));
    // With max_bytes_ 100 and 90 bytes held, a 20-byte piece gives 110 > 100: the whole transfer
    // is dropped and the error raised.
    if (found->second.size + bytes.size() > max_bytes_) {
      remove(id);
      throw core::BridgeError("the file is too large");
    }
    found->second.size += bytes.size();
    auto append = [path = found->second.path, bytes = std::move(bytes)] {
      std::ofstream out(path, std::ios::binary | std::ios::app);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("writing a received file failed");
    };
    co_await ctx_.workers.run(std::move(append));
    co_return nullptr;
  }
  // Reached by file_end, the last of the four actions. From here on, complete() returns the entry.
  found->second.complete = true;
  co_return json::object{{"id", id}, {"name", found->second.name}, {"size", found->second.size}};
}

}  // namespace velmora::account
