// The stand-in's request handling from the bytes on the wire: Beast's parser with the server's limits, the
// Request the routes see (headers, query, JSON and multipart bodies) and the router with every route over a
// real database. Up to eight pipelined requests per input, so that one request can act on what an earlier
// one made. "@T" in the input stands for a valid access token of a signed-in user, so private routes are
// reached too. A request may be refused in any way except a crash or an internal error.
#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "standin/backend.h"
#include "standin/channels.h"
#include "standin/router.h"
#include "standin/routes.h"
#include "standin/store.h"
#include "standin/wire.h"

namespace {

using namespace velmora;
using namespace velmora::standin;
namespace http = boost::beast::http;

struct World {
  std::filesystem::path dir;
  std::unique_ptr<Database> db;
  ChannelHub hub;
  std::unique_ptr<Backend> backend;
  std::unique_ptr<Router> router;
  std::string token;
};

std::filesystem::path tempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-standin-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fuzz::broken("no temporary folder");
  return pattern;
}

World& world() {
  static World* w = [] {
    auto* made = new World;
    made->dir = tempDir();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(world().dir, ignored);
    });
    made->db = std::make_unique<Database>((made->dir / "standin.sqlite3").string());
    made->backend = std::make_unique<Backend>(*made->db, made->hub);
    made->router = std::make_unique<Router>(*made->backend);
    addAllRoutes(*made->router, *made->backend, made->dir);
    const auto me = made->backend->createUser("fuzzer", "fuzzer@example.com", "+14155550100");
    made->backend->createUser("friend", "friend@example.com", "+14155550101");
    made->token = made->backend->openSession(me, "fuzz", "device-1", "127.0.0.1", true).access;
    return made;
  }();
  return *w;
}

std::string withToken(std::string_view input, const std::string& token) {
  std::string out;
  out.reserve(input.size() + 64);
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '@' && i + 1 < input.size() && input[i + 1] == 'T') {
      out += token;
      ++i;
    } else {
      out += input[i];
    }
  }
  return out;
}

// Reads one request off the front of `rest` as the server does; nothing when the bytes hold none.
std::optional<http::request<http::string_body>> readRequest(std::string_view& rest) {
  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeaderLimit);
  parser.body_limit(kUploadLimit);
  parser.eager(false);
  boost::beast::error_code ec;
  auto n = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
  rest.remove_prefix(n);
  if (ec || !parser.is_header_done()) return std::nullopt;
  const auto limit = bodyLimitFor(parser.get().target());
  if (parser.content_length() && *parser.content_length() > limit) return std::nullopt;
  parser.body_limit(limit);
  parser.eager(true);
  while (!parser.is_done()) {
    n = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
    rest.remove_prefix(n);
    if (ec && ec != http::error::need_more) return std::nullopt;
    if (n == 0) {
      // Nothing more can be read from what is left: the connection ends here.
      parser.put_eof(ec);
      if (ec || !parser.is_done()) return std::nullopt;
      break;
    }
  }
  return parser.release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& w = world();
  const std::string bytes = withToken(fuzz::text(data, size), w.token);
  std::string_view rest = bytes;
  for (int i = 0; i < 8 && !rest.empty(); ++i) {
    auto message = readRequest(rest);
    if (!message) break;
    const Request request = toRequest(*message, "127.0.0.1");
    request.queryParam("page");
    request.queryParam("search");
    try {
      request.json();
    } catch (const ApiError&) {
    }
    try {
      request.form();
    } catch (const ApiError&) {
    }
    const Response response = w.router->dispatch(request);
    fuzz::expect(response.status >= 200 && response.status < 600, "an answer has a status");
    fuzz::expect(response.status != 500, "a request is answered, never failed with an internal error");
  }
  return 0;
}
