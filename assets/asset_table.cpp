/*
 * Backs the embedded asset table. A 64-bit FNV-1a hash of the path picks a starting slot, and
 * linear probing over a power-of-two slot array finds the entry, whose Brotli bytes are expanded
 * on demand. buildSlots lays out that slot array and compress produces the payloads, so lookup and
 * build must agree on the hash and the slot layout.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <bit>
#include <stdexcept>

namespace velmora::assets {

std::uint64_t pathHash(std::string_view path) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : path) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The probe ends only at a match or an empty slot, so the slot array must keep at least one zero;
// buildSlots ensures this by filling at most half.
const AssetEntry* AssetTable::find(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = pathHash(path) & mask;; i = (i + 1) & mask) {
    const auto slot = slots_[i];
    if (slot == 0) return nullptr;
    const auto& entry = entries_[slot - 1];
    if (entry.path == path) return &entry;
  }
}

std::vector<std::uint32_t> buildSlots(std::span<const AssetEntry> entries) {
  // At most half full, so probe chains stay short.
  std::vector<std::uint32_t> slots(std::bit_ceil(std::max<std::size_t>(entries.size() * 2, 2)), 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    std::size_t i = pathHash(entries[index].path) & mask;
    while (slots[i] != 0) {
      // Identical paths hash alike, so a duplicate always meets its twin on the same probe chain
      // and is refused.
      if (entries[slots[i] - 1].path == entries[index].path) throw std::invalid_argument("duplicate asset path");
      i = (i + 1) & mask;
    }
    slots[i] = static_cast<std::uint32_t>(index + 1);
  }
  return slots;
}

std::string decompress(const AssetEntry& entry) {
  std::string out(entry.plain_size, '\0');
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(entry.size, entry.data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  // Checking the decoded length as well refuses a valid stream that is shorter than the recorded
  // size.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.plain_size) {
    throw std::runtime_error("corrupt asset " + std::string(entry.path));
  }
  return out;
}

std::string compress(std::string_view bytes, int quality) {
  // The extra 64 bytes pad the worst-case bound; the string is cut to the real size afterwards.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

}  // namespace velmora::assets
