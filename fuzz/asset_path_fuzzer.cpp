// Asset resolution: any address the web view or a browser asks the client's own origin for, and the content
// type of any bytes. The input's first line is the address, the rest the bytes whose type is sniffed.
#include <array>
#include <string>
#include <vector>

#include "assets/asset_resolver.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace velmora;

struct Table {
  std::vector<std::string> compressed;
  std::vector<assets::AssetEntry> entries;
  std::vector<std::uint32_t> slots;
  std::optional<assets::AssetTable> table;
};

// A small table of the shape the packer makes: the single page, scripts, images, nested index pages.
const Table& table() {
  static const Table t = [] {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kFiles = {{
        {"/index.html", "<!DOCTYPE html><html><body><div id=app></div></body></html>"},
        {"/assets/app.js", "import{h}from'preact';"},
        {"/assets/app.css", "body{margin:0}"},
        {"/images/logo.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>"},
        {"/images/avatar.png", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"},
        {"/help/index.html", "<html><p>help</p></html>"},
        {"/i18n/en.json", "{\"common\":{}}"},
    }};
    Table built;
    built.compressed.reserve(kFiles.size());
    for (const auto& [path, bytes] : kFiles) built.compressed.push_back(assets::compress(bytes, 5));
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      built.entries.push_back({kFiles[i].first,
                               reinterpret_cast<const unsigned char*>(built.compressed[i].data()),
                               built.compressed[i].size(), kFiles[i].second.size()});
    }
    built.slots = assets::buildSlots(built.entries);
    built.table.emplace(built.entries, built.slots);
    return built;
  }();
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::text(data, size);
  const auto newline = input.find('\n');
  const auto url = input.substr(0, newline);
  const auto bytes = newline == std::string_view::npos ? std::string_view{} : input.substr(newline + 1);

  const auto& t = table();
  const auto resolved = assets::resolveAsset(*t.table, url);
  fuzz::expect(resolved.has_value(), "every address resolves (at least to the single page)");
  const auto* entry = t.table->find(resolved->found_path);
  fuzz::expect(entry != nullptr, "only files of the table are served");
  fuzz::expect(resolved->bytes.size() == entry->plain_size, "the whole file is served");
  fuzz::expect(!resolved->content_type.empty(), "every answer has a type");
  if (t.table->find(url) && url.find_first_of("?#") == std::string_view::npos) {
    fuzz::expect(resolved->found_path == url, "a file asked for by its path is that file");
  }

  fuzz::expect(!assets::contentTypeFor(url, bytes).empty(), "sniffed bytes get a type");
  assets::sniffContentType(bytes);
  assets::contentTypeByExtension(url);
  return 0;
}
