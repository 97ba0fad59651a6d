// The upload rules that need no server: media types, chunk counts, progress steps, routes, chunk files.
#include "messaging/uploads.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

namespace velmora::messaging {
namespace {

namespace json = boost::json;

// Only the five listed image types count as images, so webp and tiff fall to "file", and a type
// without the "image/" prefix matches nothing.
TEST(Uploads, MediaTypeFollowsTheMimeType) {
  const struct {
    const char* mime;
    const char* type;
  } cases[] = {
      {"image/jpeg", "image"},
      {"image/png", "image"},
      {"image/gif", "image"},
      {"image/bmp", "image"},
      {"image/svg+xml", "image"},
      {"image/webp", "file"},
      {"image/tiff", "file"},
      {"video/quicktime", "video"},
      {"video/mp4", "video"},
      {"audio/wav", "audio"},
      {"audio/mpeg", "audio"},
      {"application/pdf", "file"},
      {"", "file"},
      {"imagepng", "file"},
  };
  for (const auto& c : cases) EXPECT_EQ(mediaTypeOf(c.mime), c.type) << c.mime;
}

// A given name is sent unchanged whatever its type; an empty name becomes "pasted" plus the
// extension of a known type, or bare "pasted" otherwise.
TEST(Uploads, FilesWithoutANameAreNamedAfterTheirType) {
  const struct {
    std::string_view name, mime, sent;
  } cases[] = {
      {"dot.png", "image/png", "dot.png"},
      {"", "image/png", "pasted.png"},
      {"", "image/jpeg", "pasted.jpg"},
      {"", "application/x-unknown", "pasted"},
      {"", "", "pasted"},
      {"", "image/gif", "pasted.gif"},
  };
  for (const auto& c : cases) EXPECT_EQ(sentFileName(c.name, c.mime), c.sent) << c.name;
}

// Sizes round up to whole chunks, and an empty file still gets one chunk, so four chunks plus 1000
// bytes needs five.
TEST(Uploads, ChunksAreTwoMebibytesAndProgressMovesInHundredths) {
  const struct {
    std::int64_t size;
    std::int64_t chunks;
  } cases[] = {{2097152, 1}, {2097153, 2}, {1, 1}, {0, 1}, {5 * 2097152, 5}, {4 * 2097152 + 1000, 5}};
  for (const auto& c : cases) EXPECT_EQ(chunkCount(c.size), c.chunks) << c.size;

  // Progress after zero-based chunk i of n is (i+1)/n rounded to hundredths: 1/3 gives 0.33, 2/3
  // gives 0.67.
  EXPECT_DOUBLE_EQ(chunkProgress(0, 3), 0.33);
  EXPECT_DOUBLE_EQ(chunkProgress(1, 3), 0.67);
  EXPECT_DOUBLE_EQ(chunkProgress(2, 3), 1.0);
  EXPECT_DOUBLE_EQ(chunkProgress(0, 5), 0.2);
}

TEST(Uploads, OnlyVideosOutsideMp4AndWebmAreConverted) {
  EXPECT_TRUE(needsConversion("video/quicktime"));
  EXPECT_TRUE(needsConversion("video/x-matroska"));
  EXPECT_FALSE(needsConversion("video/mp4"));
  EXPECT_FALSE(needsConversion("video/webm"));
  EXPECT_FALSE(needsConversion("image/png"));
  EXPECT_EQ(oneShotFileName("rec_Dec_15_2026_14_05_09", "audio/wav"), "rec_Dec_15_2026_14_05_09.wav");
  // The extension is the subtype cut at the first semicolon, so parameters such as the charset are
  // dropped.
  EXPECT_EQ(oneShotFileName("avatar", "image/svg+xml; charset=utf-8"), "avatar.svg+xml");
}

TEST(Uploads, ChunkFilesHoldDataUrlsThatDecodeToTheSameBytes) {
  std::string bytes;
  // Since 37 is odd, i * 37 wraps through all 256 byte values within the first 256 steps,
  // including ones that are not valid text.
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 37));
  const auto text = encodeChunk(bytes, "video/mp4");
  EXPECT_TRUE(text.starts_with("data:video/mp4;base64,"));
  EXPECT_EQ(decodeChunk(text), bytes);
  // An empty chunk with no MIME type decodes back to empty text.
  EXPECT_EQ(decodeChunk(encodeChunk("", "")), "");
  EXPECT_THROW(decodeChunk("not a data url"), std::runtime_error);
  // A data URL without ";base64" right before its comma is refused.
  EXPECT_THROW(decodeChunk("data:text/plain,hello"), std::runtime_error);
}

TEST(Uploads, PendingAttachmentsRoundTripAndRefuseIdsThatAreNoUuid) {
  PendingAttachment a;
  a.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  a.type = "image";
  a.url = "file:///home/ann/a.png";
  a.chunks_list = {0, 1};
  a.file_name = "a.png";
  a.file_type = "image/png";
  a.file_size = 2097153;
  const auto j = a.toJson();
  // The file's name, MIME type and size sit in a nested "file" object, and 2097153 bytes, one over
  // a chunk, goes with the two-entry chunks_list.
  EXPECT_EQ(j.at("file"), (json::object{{"name", "a.png"}, {"type", "image/png"}, {"size", 2097153}}));
  auto back = PendingAttachment::fromJson(j);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->toJson(), j);

  // Path-like, empty, one-character-short and wrong-separator ids must all be rejected.
  for (const char* id :
       {"../../etc", "", "0f8fad5b-d9cb-469f-a165-70867728950", "0f8fad5b/d9cb-469f-a165-70867728950e"}) {
    auto bad = j;
    bad["id"] = id;
    EXPECT_FALSE(PendingAttachment::fromJson(bad).has_value()) << id;
  }
}

}  // namespace
}  // namespace velmora::messaging
