/*
 * Turns a request URL into a file from the compiled-in asset table and picks a Content-Type for
 * it. resolveAsset cuts the URL down to a relative path, tries a fixed series of table keys ending
 * with the index page, decompresses the entry found and hands the requested path and the bytes to
 * contentTypeFor. That function lets an ".svg" name decide outright, then asks sniffContentType,
 * which compares the leading bytes with known signatures in a fixed order, and falls back to the
 * extension table only when that gives nothing. The helpers check sizes before every comparison,
 * so a short input simply fails to match.
 */
#include "assets/asset_resolver.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace velmora::assets {

namespace {

bool startsWith(std::string_view bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

// Works like startsWith but at a fixed offset; the size check comes first, so a comparison that
// would run past the end is just false.
bool at(std::string_view bytes, std::size_t offset, std::string_view magic) {
  return bytes.size() >= offset + magic.size() && bytes.substr(offset, magic.size()) == magic;
}

// The prefix must already be upper case; only the text is folded, byte by byte.
bool iequalsPrefix(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != upper_prefix[i]) return false;
  }
  return true;
}

// An HTML document announces itself by one of these tags (any letter case) followed by a blank or ">".
bool looksLikeHtml(std::string_view bytes) {
  // Leading blanks are skipped, so "  \n<HtMl" still counts.
  std::size_t i = 0;
  while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
  const auto rest = bytes.substr(i);
  static constexpr std::array<std::string_view, 19> kTags = {
      "<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE", "<TITLE", "<B", "<BODY", "<BR", "<P", "<!--", "<?PHP", "<SVG"};
  // A tag counts only when a blank or ">" follows it, or when it ends the input. So "<B" does not
  // claim "<BODY>", because "O" follows, and the later "<BODY" entry does; "<htmlx>" matches
  // nothing.
  for (auto tag : kTags) {
    if (!iequalsPrefix(rest, tag)) continue;
    if (tag == "<SVG") continue;  // handled as an image elsewhere
    if (rest.size() == tag.size()) return true;
    const char next = rest[tag.size()];
    if (next == ' ' || next == '>' || next == '\t' || next == '\n' || next == '\r') return true;
  }
  return false;
}

std::optional<std::string> isoMediaType(std::string_view bytes) {
  // The brand is the four bytes after "ftyp" at offset 8, so at least 12 bytes are needed. Any
  // brand not listed falls through to video/mp4.
  if (!at(bytes, 4, "ftyp") || bytes.size() < 12) return std::nullopt;
  const auto brand = bytes.substr(8, 4);
  if (brand == "avif" || brand == "avis") return "image/avif";
  if (brand == "heic" || brand == "heix" || brand == "mif1" || brand == "msf1") return "image/heif";
  if (brand == "M4A " || brand == "M4B ") return "audio/m4a";
  if (brand == "qt  ") return "video/quicktime";
  if (brand.substr(0, 3) == "3gp") return "video/3gpp";
  if (brand == "M4V " || brand == "M4VH" || brand == "M4VP") return "video/x-m4v";
  return "video/mp4";  // isom, iso2, mp41, mp42, avc1, dash, ...
}

std::optional<std::string> zipType(std::string_view bytes) {
  // Office Open XML packages are zip files; their part names show up near the start.
  const auto head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 8192));
  if (head.find("word/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
  }
  if (head.find("xl/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  }
  if (head.find("ppt/") != std::string_view::npos) {
    return "application/vnd.openxmlformats-officedocument.presentationml.presentation";
  }
  if (head.find("mimetypeapplication/vnd.oasis.opendocument.text") != std::string_view::npos) {
    return "application/vnd.oasis.opendocument.text";
  }
  if (head.find("mimetypeapplication/epub+zip") != std::string_view::npos) return "application/epub+zip";
  return "application/zip";
}

}  // namespace

// The first match wins, so order matters: the three RIFF types are told apart by the tag at offset
// 8, "#!AMR" is tested before the general "#!" shell rule, and the HTML tags before "<?xml".
std::optional<std::string> sniffContentType(std::string_view b) {
  using namespace std::string_view_literals;
  // Images
  if (startsWith(b, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (startsWith(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return "image/gif";
  if (startsWith(b, "RIFF") && at(b, 8, "WEBP")) return "image/webp";
  // The BMP and icon signatures are short, so they also need a minimum length before they count.
  if (startsWith(b, "BM") && b.size() > 14) return "image/bmp";
  if (startsWith(b, "\x00\x00\x01\x00"sv) && b.size() > 6) return "image/vnd.microsoft.icon";
  if (startsWith(b, "II*\x00"sv) || startsWith(b, "MM\x00*"sv)) return "image/tiff";
  if (startsWith(b, "8BPS")) return "image/vnd.adobe.photoshop";
  // Audio
  if (startsWith(b, "ID3") || startsWith(b, "\xFF\xFB"sv) || startsWith(b, "\xFF\xF3"sv) ||
      startsWith(b, "\xFF\xF2"sv)) {
    return "audio/mpeg";
  }
  // An Ogg stream with "OpusHead" at offset 28 is Opus; any other Ogg stream stays audio/ogg.
  if (startsWith(b, "OggS")) return at(b, 28, "OpusHead") ? "audio/opus" : "audio/ogg";
  if (startsWith(b, "fLaC")) return "audio/x-flac";
  if (startsWith(b, "RIFF") && at(b, 8, "WAVE")) return "audio/x-wav";
  if (startsWith(b, "#!AMR")) return "audio/amr";
  if (startsWith(b, "MThd")) return "audio/midi";
  if (startsWith(b, "FORM") && at(b, 8, "AIFF")) return "audio/x-aiff";
  // Video and ISO media
  if (auto iso = isoMediaType(b)) return iso;
  if (startsWith(b, "\x1A\x45\xDF\xA3"sv)) {
    // Matroska and WebM share these leading bytes; "webm" anywhere in the first 64 bytes picks
    // WebM.
    return b.substr(0, 64).find("webm") != std::string_view::npos ? "video/webm" : "video/x-matroska";
  }
  if (startsWith(b, "RIFF") && at(b, 8, "AVI ")) return "video/x-msvideo";
  if (startsWith(b, "FLV\x01"sv)) return "video/x-flv";
  if (startsWith(b, "\x00\x00\x01\xBA"sv) || startsWith(b, "\x00\x00\x01\xB3"sv)) return "video/mpeg";
  // Fonts
  if (startsWith(b, "wOFF") || startsWith(b, "wOF2")) return "application/font-woff";
  if (startsWith(b, "\x00\x01\x00\x00\x00"sv) || startsWith(b, "OTTO")) return "application/font-sfnt";
  // Archives and documents
  if (startsWith(b, "PK\x03\x04"sv)) return zipType(b);
  if (startsWith(b, "\x1F\x8B"sv)) return "application/gzip";
  if (startsWith(b, "BZh")) return "application/x-bzip2";
  if (startsWith(b, "7z\xBC\xAF\x27\x1C"sv)) return "application/x-7z-compressed";
  if (startsWith(b, "Rar!\x1A\x07"sv)) return "application/vnd.rar";
  if (startsWith(b, "\xFD" "7zXZ\x00"sv)) return "application/x-xz";
  if (startsWith(b, "\x28\xB5\x2F\xFD"sv)) return "application/zstd";
  // Unlike the others, the tar mark sits at offset 257, so shorter inputs cannot match it.
  if (at(b, 257, "ustar")) return "application/x-tar";
  if (startsWith(b, "%PDF-")) return "application/pdf";
  if (startsWith(b, "\x00" "asm"sv)) return "application/wasm";
  if (startsWith(b, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return "application/x-ole-storage";
  if (startsWith(b, "{\\rtf")) return "application/rtf";
  // Text formats with a signature
  if (looksLikeHtml(b)) return "text/html";
  if (startsWith(b, "<?xml")) return "text/xml";
  if (startsWith(b, "#!")) return "text/x-shellscript";
  return std::nullopt;
}

// The extension is taken from the last path segment only, so "a.b/c" yields "c". A name without a
// dot is its own extension, so "README" is looked up whole. Matching is exact and case-sensitive,
// and anything not in the table becomes text/html.
std::string contentTypeByExtension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  const auto ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  struct Pair {
    std::string_view ext, type;
  };
  static constexpr std::array<Pair, 17> kTable = {{
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
      {"wasm", "application/wasm"},
  }};
  for (const auto& pair : kTable) {
    if (pair.ext == ext) return std::string(pair.type);
  }
  return "text/html";
}

std::string contentTypeFor(std::string_view requested_path, std::string_view bytes) {
  // ".svg" is decided before sniffing because an SVG begins like XML or even HTML and would
  // otherwise be typed text/xml or text/html.
  if (requested_path.ends_with(".svg")) return "image/svg+xml";
  if (auto sniffed = sniffContentType(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
  return contentTypeByExtension(requested_path);
}

std::optional<ResolvedAsset> resolveAsset(const AssetTable& table, std::string_view url) {
  // The query and fragment are cut first, so a "://" inside them cannot be taken for a scheme.
  if (auto cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  std::string_view path = url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path = path.substr(scheme + 3);
    const auto slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  if (path.starts_with('/')) path.remove_prefix(1);
  const std::string requested = path.empty() ? std::string("index.html") : std::string(path);

  // Keys carry a leading "/". For "/chats/123" the probes are "/chats/123", "/chats/123.html",
  // "/chats/123/index.html" and then "/index.html".
  const std::string key = "/" + requested;
  const AssetEntry* entry = table.find(key);
  if (!entry) entry = table.find(key + ".html");
  if (!entry) entry = table.find(key + "/index.html");
  if (!entry) entry = table.find("/index.html");
  if (!entry) return std::nullopt;

  ResolvedAsset out;
  out.found_path = std::string(entry->path);
  out.bytes = decompress(*entry);
  // The type comes from the requested path, not from the key that answered. A fallback to
  // index.html for "assets/none.js" is therefore typed HTML only through its sniffed bytes.
  // decompress throws on a corrupt entry.
  out.content_type = contentTypeFor(requested, out.bytes);
  return out;
}

}  // namespace velmora::assets
