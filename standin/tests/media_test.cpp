// The media store of the stand-in: whole and chunked uploads, the links they answer and the files behind
// them, against the real process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "standin/testing/standin_process.h"

namespace velmora::standin::testing {
namespace {

namespace json = boost::json;

constexpr std::string_view kBoundary = "----velmora-test-boundary";

std::string form(std::string_view data, std::string_view filename) {
  std::string body = "--" + std::string(kBoundary) +
                     "\r\nContent-Disposition: form-data; name=\"uploadfile\"; filename=\"" +
                     std::string(filename) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  body += data;
  body += "\r\n--" + std::string(kBoundary) + "--\r\n";
  return body;
}

// A PNG header of a 640 x 480 picture; the store reads only the header.
std::string pngOf640x480() {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0\x08\x02\0\0\0", 29);
  return png + std::string(100, 'x');
}

class StandinMediaTest : public ::testing::Test {
 protected:
  HttpResult post(const std::string& target, std::string_view data, std::string_view filename,
                  const std::string& token) {
    std::vector<std::pair<std::string, std::string>> headers{
        {"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)}};
    if (!token.empty()) headers.emplace_back("Authorization", "Bearer " + token);
    return standin.requestRaw("POST", target, form(data, filename), headers);
  }
  HttpResult chunk(const std::string& token, std::string_view data, int num, int total,
                   const std::string& id = "", const std::string& route = "upload-chunks/") {
    std::string target = "/api-sfs/v1/app-media/" + route +
                         "?filename=clip.bin&chunk_num=" + std::to_string(num) +
                         "&total_chunks=" + std::to_string(total);
    if (!id.empty()) target += "&id=" + id;
    return post(target, data, "clip.bin", token);
  }
  // The path of a link answered by the store ("http://host/api-sfs/files/..." → "/api-sfs/files/...").
  static std::string pathOf(const json::value& link) {
    const std::string text(link.as_string());
    return text.substr(text.find("/api-sfs/"));
  }
  std::string token(const std::string& username) {
    return std::string(standin.createUser(username, username + "@example.test").at("access").as_string());
  }

  StandinProcess standin;
};

TEST_F(StandinMediaTest, ChunksAssembleInOrderAndARepeatedChunkReplacesItself) {
  const auto ann = token("ann");
  const auto bob = token("bob");
  const std::string a(1000, 'a'), b(1000, 'b'), c(10, 'c');

  auto first = chunk(ann, a, 0, 3);
  ASSERT_EQ(first.status, 200) << first.body;
  const std::string id(first.json.at("id").as_string());
  EXPECT_FALSE(first.json.as_object().contains("link"));

  // Refused: a later chunk without id, a skipped chunk, an unknown id, someone else's upload, a count that
  // changed, a chunk beyond the count.
  EXPECT_EQ(chunk(ann, b, 1, 3).status, 400);
  EXPECT_EQ(chunk(ann, c, 2, 3, id).status, 400);
  EXPECT_EQ(chunk(ann, b, 1, 3, "0123456789abcdef0123456789abcdef").status, 400);
  EXPECT_EQ(chunk(bob, b, 1, 3, id).status, 400);
  EXPECT_EQ(chunk(ann, b, 1, 4, id).status, 400);
  EXPECT_EQ(chunk(ann, b, 3, 3, id).status, 400);
  // The plain and converting routes do not share uploads.
  EXPECT_EQ(chunk(ann, b, 1, 3, id, "convert/upload-chunks/").status, 400);

  EXPECT_EQ(chunk(ann, "garbage", 1, 3, id).status, 200);
  // Sent again (an answer was lost): it replaces the chunk instead of adding to it.
  EXPECT_EQ(chunk(ann, b, 1, 3, id).status, 200);
  auto last = chunk(ann, c, 2, 3, id);
  ASSERT_EQ(last.status, 200) << last.body;
  EXPECT_EQ(last.json.at("id"), json::value(id));
  const auto link = last.json.at("link");
  EXPECT_TRUE(std::string(link.as_string()).ends_with(".bin"));
  // The last chunk again only repeats the answer.
  EXPECT_EQ(chunk(ann, c, 2, 3, id).json.at("link"), link);

  auto file = standin.request("GET", pathOf(link));
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.body, a + b + c);
}

TEST_F(StandinMediaTest, WholeUploadsNamePicturesBySizeAndServeThemWithTheirType) {
  const auto ann = token("ann");
  auto picture = post("/api-sfs/v1/app-media/upload", pngOf640x480(), "../../holiday.png", ann);
  ASSERT_EQ(picture.status, 200) << picture.body;
  const std::string link(picture.json.at("link").as_string());
  // "<name>.<height>.<width>.<extension>", under a generated name whatever the client called the file.
  EXPECT_TRUE(link.ends_with(".480.640.png")) << link;
  EXPECT_EQ(link.find("holiday"), std::string::npos);
  auto file = standin.request("GET", pathOf(picture.json.at("link")));
  ASSERT_EQ(file.status, 200);
  EXPECT_EQ(file.body, pngOf640x480());
  bool typed = false;
  for (const auto& [name, value] : file.headers) typed |= (name == "Content-Type" && value == "image/png");
  EXPECT_TRUE(typed);

  // The size comes from the picture's own header, whatever its name says; unknown sizes read as 0.
  const std::string jpeg("\xff\xd8\xff\xe0\x00\x04" "ab\xff\xc0\x00\x11\x08\x01\x2c\x00\xc8\x03", 19);
  const struct {
    std::string data;
    const char* name;
    const char* ending;
  } cases[] = {
      {jpeg + std::string(50, 'j'), "photo.jpeg", ".300.200.jpg"},
      {std::string("GIF89a\x10\x00\x20\x00", 10) + std::string(20, 'g'), "anim.png", ".32.16.gif"},
      {"BM not read", "scan.bmp", ".0.0.bmp"},
      {"plain words", "notes.txt", ".txt"},
  };
  for (const auto& c : cases) {
    auto answer = post("/api-sfs/v1/app-media/upload", c.data, c.name, ann);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const std::string got(answer.json.at("link").as_string());
    EXPECT_TRUE(got.ends_with(c.ending)) << got;
    EXPECT_EQ(std::count(got.begin() + static_cast<std::ptrdiff_t>(got.rfind('/')), got.end(), '.'),
              std::count(c.ending, c.ending + std::strlen(c.ending), '.'))
        << got;
  }

  auto video = post("/api-sfs/v1/app-media/convert/upload", "not really a film", "clip.mov", ann);
  ASSERT_EQ(video.status, 200) << video.body;
  EXPECT_TRUE(std::string(video.json.at("link").as_string()).ends_with(".mov"));
}

TEST_F(StandinMediaTest, UploadsNeedATokenAndStoredNamesCannotReachOutside) {
  const auto ann = token("ann");
  EXPECT_EQ(post("/api-sfs/v1/app-media/upload", "x", "a.txt", "").status, 401);
  EXPECT_EQ(post("/api-sfs/v1/app-media/upload", "x", "a.txt", "not-a-token").status, 401);
  EXPECT_EQ(chunk("", "x", 0, 1).status, 401);

  for (const char* path : {"/api-sfs/files/..%2Fstandin.sqlite3", "/api-sfs/files/..%2F..%2Fstandin.sqlite3",
                           "/api-sfs/files/standin.sqlite3", "/api-sfs/files/..",
                           "/api-sfs/files/0123456789abcdef0123456789abcdef.png"}) {
    EXPECT_EQ(standin.request("GET", path).status, 404) << path;
  }
  // A chunk larger than any client sends is refused.
  EXPECT_EQ(chunk(ann, std::string((8u << 20) + 1, 'z'), 0, 2).status, 400);
}

}  // namespace
}  // namespace velmora::standin::testing
