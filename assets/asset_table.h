#pragma once

// The client's files, Brotli-compressed and compiled into the executable. Lookup by path is constant time
// (open addressing over an FNV-1a hash); decompression happens per request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::assets {

struct AssetEntry {
  std::string_view path;  // leading "/", e.g. "/index.html"
  const unsigned char* data;
  std::size_t size;        // compressed
  std::size_t plain_size;  // decompressed
};

std::uint64_t pathHash(std::string_view path);

class AssetTable {
 public:
  // `slots` holds entry index + 1 (0 = empty), its size a power of two.
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::uint32_t> slots)
      : entries_(entries), slots_(slots) {}

  // The table compiled into this executable.
  static const AssetTable& embedded();

  const AssetEntry* find(std::string_view path) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::uint32_t> slots_;
};

// Builds the slot array for `entries` (used by the generator and by tests that assemble a table in memory).
std::vector<std::uint32_t> buildSlots(std::span<const AssetEntry> entries);

// Throws std::runtime_error when the bytes are not a valid Brotli stream of the recorded size.
std::string decompress(const AssetEntry& entry);
std::string compress(std::string_view bytes, int quality = 9);

}  // namespace velmora::assets
