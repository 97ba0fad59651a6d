/*
 * Tests asset lookup end to end on tables built in memory. Fixture compresses each file, builds
 * the slot array with buildSlots and hands out AssetTable views over its own storage. The resolver
 * cases feed URLs shaped like the web view's requests and check both the key that answered and the
 * type chosen. Further cases cover a missing index page, a corrupt stream, a large table,
 * duplicate paths, and the signature and extension rules on their own.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/asset_resolver.h"

namespace velmora::assets {
namespace {

using namespace std::string_literals;

const std::string kIndex = "<!DOCTYPE html>\n<html><head><script type=\"module\" src=\"/assets/index.js\">";
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;

using Files = std::vector<std::pair<std::string, std::string>>;

// A table assembled in memory the way the generator does it.
class Fixture {
 public:
  // Two passes are needed because AssetEntry holds views into paths_ and packed_, and those
  // vectors may relocate their strings while still growing; entries are made only after every
  // push_back. A table returned by table() views this object's storage, so it must not outlive the
  // Fixture.
  explicit Fixture(Files files) {
    for (auto& [path, bytes] : files) {
      paths_.push_back(path);
      packed_.push_back(compress(bytes));
      plain_sizes_.push_back(bytes.size());
    }
    for (size_t i = 0; i < paths_.size(); ++i) {
      entries_.push_back({paths_[i], reinterpret_cast<const unsigned char*>(packed_[i].data()), packed_[i].size(),
                          plain_sizes_[i]});
    }
    slots_ = buildSlots(entries_);
  }
  AssetTable table() const { return AssetTable(entries_, slots_); }

 private:
  std::vector<std::string> paths_, packed_;
  std::vector<size_t> plain_sizes_;
  std::vector<AssetEntry> entries_;
  std::vector<std::uint32_t> slots_;
};

// "/docs/index.html" uses upper-case tags to exercise case folding, and one script sits at the
// root rather than under /assets.
Fixture clientFiles() {
  return Fixture(Files{{"/index.html", kIndex},
                  {"/assets/index-fjsVU4zT.js", "import{h}from\"./preact.js\";console.log(1)"},
                  {"/assets/index-B2.css", ":root{--bg:#fff}"},
                  {"/favicon/favicon-32x32.png", kPng},
                  {"/nn/vocabulary.json", "{\"a\":1}"},
                  {"/images/logo-pic.svg", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
                  {"/v.txt", "2.10.14"},
                  {"/about.html", "<html><body>about</body></html>"},
                  {"/docs/index.html", "<HTML><body>docs</body></HTML>"},
                  {"/OneSignalSDKWorker.js", "importScripts(\"x\");"}});
}

TEST(AssetResolver, ResolvesRequestsLikeTheWebViewSendsThem) {
  struct Case {
    std::string url, found, type;
  };
  // Each case gives the URL, the key expected to answer and the type. "/chats/123" and
  // "/assets/none.js" have no file, so they fall back to "/index.html" and are typed by its HTML
  // bytes. "/about" and "/docs" are answered through the ".html" and "/index.html" additions. The
  // bytes of "v.txt" carry no signature, so its extension gives text/plain.
  const std::vector<Case> cases = {
      {"velmora://localhost", "/index.html", "text/html"},
      {"velmora://localhost/", "/index.html", "text/html"},
      {"velmora://localhost/index.html", "/index.html", "text/html"},
      {"velmora://localhost/chats/123", "/index.html", "text/html"},
      {"velmora://localhost/favicon/favicon-32x32.png?v=3", "/favicon/favicon-32x32.png", "image/png"},
      {"velmora://localhost/assets/index-fjsVU4zT.js", "/assets/index-fjsVU4zT.js", "text/javascript"},
      {"velmora://localhost/assets/index-B2.css#x", "/assets/index-B2.css", "text/css"},
      {"velmora://localhost/nn/vocabulary.json", "/nn/vocabulary.json", "application/json"},
      {"velmora://localhost/images/logo-pic.svg", "/images/logo-pic.svg", "image/svg+xml"},
      {"velmora://localhost/assets/none.js", "/index.html", "text/html"},
      {"velmora://localhost/about", "/about.html", "text/html"},
      {"velmora://localhost/docs", "/docs/index.html", "text/html"},
      {"velmora://localhost/v.txt", "/v.txt", "text/plain"},
      {"velmora://localhost/OneSignalSDKWorker.js", "/OneSignalSDKWorker.js", "text/javascript"},
      {"http://127.0.0.1:8123/chats?tab=2", "/index.html", "text/html"},
  };
  const auto files = clientFiles();
  const auto table = files.table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto resolved = resolveAsset(table, c.url);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->found_path, c.found);
    EXPECT_EQ(resolved->content_type, c.type);
  }
  // The bytes come back exactly as stored, confirming the compress and decompress round trip.
  EXPECT_EQ(resolveAsset(table, "velmora://localhost/")->bytes, kIndex);
}

TEST(AssetResolver, FailsOnlyWhenTheFallbackPageIsMissing) {
  // Only the fallback page can turn a miss into a success: without it an unknown route fails while
  // an existing file still resolves, and an empty table answers nothing.
  Fixture files(Files{{"/v.txt", "2.10.14"}});
  EXPECT_FALSE(resolveAsset(files.table(), "velmora://localhost/chats"));
  EXPECT_TRUE(resolveAsset(files.table(), "velmora://localhost/v.txt"));
  Fixture empty(Files{});
  EXPECT_FALSE(resolveAsset(empty.table(), "velmora://localhost/"));
}

TEST(AssetResolver, RejectsCorruptEntries) {
  const std::string garbage = "not brotli at all";
  // A recorded size of 100 over bytes that are not Brotli makes decompress throw, and resolveAsset
  // lets the error through.
  std::vector<AssetEntry> entries = {
      {"/index.html", reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size(), 100}};
  auto slots = buildSlots(entries);
  EXPECT_THROW(resolveAsset(AssetTable(entries, slots), "velmora://localhost/"), std::runtime_error);
}

TEST(AssetTable, FindsEveryEntryOfALargeTableAndNothingElse) {
  Files files;
  // 1000 paths leave 2048 slots just under half full. A path not in the table and the empty path
  // must each end at an empty slot.
  for (int i = 0; i < 1000; ++i) files.push_back({"/assets/chunk-" + std::to_string(i) + ".js", "x"});
  Fixture fixture(files);
  const auto table = fixture.table();
  for (const auto& [path, bytes] : files) {
    ASSERT_NE(table.find(path), nullptr) << path;
    EXPECT_EQ(table.find(path)->path, path);
  }
  EXPECT_EQ(table.find("/assets/chunk-1000.js"), nullptr);
  EXPECT_EQ(table.find(""), nullptr);
}

TEST(AssetTable, RefusesDuplicatePaths) {
  // Both entries share a path, so buildSlots throws inside the constructor.
  EXPECT_THROW(Fixture(Files{{"/a", "1"}, {"/a", "2"}}), std::invalid_argument);
}

TEST(ContentType, LeadingBytesOfEachFamily) {
  struct Case {
    std::string name, bytes, type;
  };
  // The padding gives the Ogg case enough bytes for the Opus check at offset 28 to compare and
  // fail, leaving audio/ogg.
  const std::string pad(300, '\0');
  // The MP4 case carries the unlisted brand "mp42", so it falls through to video/mp4. The zip case
  // names no office part and stays plain zip, and the mixed-case HTML case starts with blanks.
  const std::vector<Case> cases = {
      {"png", kPng, "image/png"},
      {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
      {"gif", "GIF89a\x01\0"s, "image/gif"},
      {"webp", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"ico", "\0\0\1\0\1\0\x10\x10"s, "image/vnd.microsoft.icon"},
      {"mp3", "ID3\x04\0\0"s, "audio/mpeg"},
      {"ogg", "OggS\0\x02"s + pad, "audio/ogg"},
      {"wav", "RIFF\x24\0\0\0WAVEfmt "s, "audio/x-wav"},
      {"flac", "fLaC\0\0\0\x22"s, "audio/x-flac"},
      {"mp4", "\0\0\0\x18" "ftypmp42\0\0\0\0"s, "video/mp4"},
      {"webm", "\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"mov", "\0\0\0\x14" "ftypqt  \0\0\0\0"s, "video/quicktime"},
      {"woff2", "wOF2\0\1\0\0"s, "application/font-woff"},
      {"ttf", "\0\1\0\0\0\x10\0\x80"s, "application/font-sfnt"},
      {"zip", "PK\x03\x04\x14\0\0\0hello.txt"s, "application/zip"},
      {"gzip", "\x1F\x8B\x08\0"s, "application/gzip"},
      {"7z", "7z\xBC\xAF\x27\x1C\0\x04"s, "application/x-7z-compressed"},
      {"pdf", "%PDF-1.7\n"s, "application/pdf"},
      {"docx", "PK\x03\x04\x14\0\x06\0[Content_Types].xml word/document.xml"s,
       "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xlsx", "PK\x03\x04\x14\0\x06\0[Content_Types].xml xl/workbook.xml"s,
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0"s, "application/x-ole-storage"},
      {"html upper", "<!DOCTYPE HTML>\n<html>"s, "text/html"},
      {"html mixed", "  \n<HtMl lang=\"en\">"s, "text/html"},
      {"html head", "<head><title>x</title>"s, "text/html"},
      {"html script", "<SCRIPT>alert(1)</SCRIPT>"s, "text/html"},
      {"xml", "<?xml version=\"1.0\"?><a/>"s, "text/xml"},
      {"shell", "#!/bin/sh\necho hi\n"s, "text/x-shellscript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sniffed = sniffContentType(c.bytes);
    ASSERT_TRUE(sniffed);
    EXPECT_EQ(*sniffed, c.type);
  }
  // Plain text and code announce nothing, so the extension decides.
  for (std::string text : {"console.log(1)", "{\"a\":1}", "body{}", "<htmlx>", ""}) {
    EXPECT_FALSE(sniffContentType(text)) << text;
  }
}

TEST(ContentType, ExtensionTableAndSvgRule) {
  struct Case {
    std::string path, bytes, type;
  };
  // "README" has no dot and "a.unknown" an unlisted extension, so both fall to text/html.
  const std::vector<Case> cases = {
      {"a/b.css", "x", "text/css"},          {"b.less", "x", "text/css"},
      {"b.sass", "x", "text/css"},           {"b.styl", "x", "text/css"},
      {"t.csv", "a,b", "text/csv"},          {"p.html", "x", "text/html"},
      {"i.ico", "x", "image/vnd.microsoft.icon"},
      {"m.mjs", "x", "text/javascript"},     {"d.jsonld", "{}", "application/ld+json"},
      {"v.mp4", "x", "video/mp4"},           {"b.bin", "x", "application/octet-stream"},
      {"d.rtf", "x", "application/rtf"},     {"t.txt", "x", "text/plain"},
      {"README", "x", "text/html"},          {"a.unknown", "x", "text/html"},
      // ".svg" goes by the name even when the bytes look like XML or HTML.
      {"logo.svg", "<?xml version=\"1.0\"?>", "image/svg+xml"},
      {"logo.svg", "<html>", "image/svg+xml"},
      // Bytes beat the name for everything else.
      {"fake.js", "<!doctype html>", "text/html"},
      {"x.json", kPng, "image/png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(contentTypeFor(c.path, c.bytes), c.type);
  }
}

}  // namespace
}  // namespace velmora::assets
