#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.h"

namespace velmora::assets {

struct ResolvedAsset {
  std::string found_path;  // the table key that answered (may be a fallback)
  std::string bytes;       // decompressed
  std::string content_type;
};

// Maps a request URL of the client's own origin to a file: cut at "?"/"#", drop the scheme and host, try the
// path, path + ".html", path + "/index.html", then "index.html" (client routes load the single page).
// Empty when not even "index.html" exists.
std::optional<ResolvedAsset> resolveAsset(const AssetTable& table, std::string_view url);

// Content type from the requested path and the bytes found: ".svg" by extension; otherwise the leading bytes
// when they name a type other than plain text; otherwise the extension table (unknown -> "text/html").
std::string contentTypeFor(std::string_view requested_path, std::string_view bytes);

// The type the leading bytes announce, or empty for plain text / unknown.
std::optional<std::string> sniffContentType(std::string_view bytes);

std::string contentTypeByExtension(std::string_view path);

}  // namespace velmora::assets
