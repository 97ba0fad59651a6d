/*
 * Parses incoming requests into query parameters, a JSON object and multipart form parts, builds
 * JSON or text responses, and turns problems into ApiError answers whose bodies map a field name
 * to a list of messages. Request::json caches its result in a mutable member, so repeated calls on
 * one request parse the body once. Fields reads typed values from a JSON object it holds by
 * reference, so that object must outlive it. Its getters record problems in errors_ rather than
 * throwing, so handlers call the getters first and check() last to throw every problem as one 400
 * answer.
 */
#include "standin/http.h"

#include <algorithm>
#include <cctype>

namespace velmora::standin {

namespace json = boost::json;

std::string toLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A '%' is decoded only when two hex digits follow it; otherwise it is copied as is. With
// plus_is_space set, "a%2Fb+c" becomes "a/b c", while "%zz" stays "%zz".
std::string percentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool isLoopbackAddress(std::string_view address) {
  // The check is textual: it accepts the IPv4 127 range, "::1" and IPv4-mapped 127 addresses
  // written in exactly these forms.
  return address.starts_with("127.") || address == "::1" || address.starts_with("::ffff:127.");
}

std::optional<std::string> Request::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

// Pairs are split on '&' and keys are decoded before comparing, and the first match wins. For
// "a=1&b&a=2", "a" gives "1" and "b" gives an empty string.
std::optional<std::string> Request::queryParam(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    const auto eq = pair.find('=');
    const std::string key = percentDecode(pair.substr(0, eq), true);
    if (key != name) continue;
    return eq == std::string_view::npos ? std::string{} : percentDecode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

const json::object& Request::json() const {
  if (json_) return *json_;
  // A body of only white space counts as an empty object and is cached like a parsed one.
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) {
    json_.emplace();
    return *json_;
  }
  boost::system::error_code ec;
  json::value value = json::parse(body, ec);
  // Invalid JSON and valid JSON that is not an object, such as "[1]", both become a 400 non-field
  // error.
  if (ec || !value.is_object()) throw nonFieldError("The request body must be a JSON object.");
  json_ = std::move(value.as_object());
  return *json_;
}

std::vector<FormPart> Request::form() const {
  const std::string type = header("content-type").value_or("");
  const auto at = type.find("boundary=");
  if (toLower(type).find("multipart/form-data") == std::string::npos || at == std::string::npos) {
    throw nonFieldError("The request body must be multipart/form-data.");
  }
  // The 9 skips "boundary=". For `multipart/form-data; boundary="ab"; x=1`, trimming at ';' and
  // stripping the quotes leaves "ab", so the delimiter is "--ab".
  std::string boundary = type.substr(at + 9);
  if (const auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  const std::string delimiter = "--" + boundary;
  std::vector<FormPart> parts;
  std::size_t pos = body.find(delimiter);
  if (pos == std::string::npos) throw nonFieldError("Malformed multipart body.");
  // After each delimiter, "--" ends the body and CRLF starts a part. The part's headers run to the
  // first blank line, and its data runs to the CRLF before the next delimiter.
  for (;;) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;
    if (body.compare(pos, 2, "\r\n") != 0) throw nonFieldError("Malformed multipart body.");
    pos += 2;
    const auto header_end = body.find("\r\n\r\n", pos);
    const auto next = body.find("\r\n" + delimiter, pos);
    // A blank line found after the next delimiter belongs to a later part, so this part has no
    // header end of its own.
    if (header_end == std::string::npos || next == std::string::npos || header_end > next) {
      throw nonFieldError("Malformed multipart body.");
    }
    FormPart part;
    std::string_view headers(body.data() + pos, header_end - pos);
    while (!headers.empty()) {
      const auto eol = headers.find("\r\n");
      const std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = toLower(line.substr(0, colon));
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      if (name == "content-type") part.content_type = std::string(value);
      if (name != "content-disposition") continue;
      // The key must begin the value or follow a space or ';'. In `form-data; name="f";
      // filename="a.txt"`, the search for `name="` therefore skips the copy inside `filename="`.
      auto param = [&](std::string_view key) -> std::optional<std::string> {
        const std::string needle = std::string(key) + "=\"";
        std::size_t from = 0;
        while ((from = value.find(needle, from)) != std::string_view::npos) {
          if (from == 0 || value[from - 1] == ' ' || value[from - 1] == ';') {
            const auto start = from + needle.size();
            const auto end = value.find('"', start);
            if (end == std::string_view::npos) return std::nullopt;
            return std::string(value.substr(start, end - start));
          }
          from += needle.size();
        }
        return std::nullopt;
      };
      part.name = param("name").value_or("");
      // filename stays empty when the part names none, so ordinary fields can be told apart from
      // uploaded files.
      part.filename = param("filename");
    }
    part.data = body.substr(header_end + 4, next - header_end - 4);
    parts.push_back(std::move(part));
    // Moving past the CRLF leaves pos on the next delimiter, which the loop then steps over.
    pos = next + 2;
  }
  return parts;
}

Response Response::json(int status, const json::value& value) {
  Response response;
  response.status = status;
  response.body = json::serialize(value);
  return response;
}

Response Response::text(int status, std::string text, std::string content_type) {
  Response response;
  response.status = status;
  response.content_type = std::move(content_type);
  response.body = std::move(text);
  return response;
}

ApiError::ApiError(int status, json::object body)
    : std::runtime_error("api error " + std::to_string(status)), status_(status), body_(std::move(body)) {}

ApiError fieldError(std::string_view field, std::string_view message, int status) {
  // The body has the shape {field: [message]}, with one message in the list.
  return ApiError(status, json::object{{field, json::array{json::string(message)}}});
}

ApiError nonFieldError(std::string_view message, int status) {
  return fieldError("non_field_errors", message, status);
}

ApiError detailError(int status, std::string_view detail) {
  return ApiError(status, json::object{{"detail", detail}});
}

ApiError notFound() { return detailError(404, "Not found."); }

ApiError forbidden() { return detailError(403, "You do not have permission to perform this action."); }

const json::value* Fields::raw(std::string_view name) const { return body_.if_contains(name); }

void Fields::fail(std::string_view name, std::string_view message) {
  // Later failures on the same field are appended to its list, so one field can carry several
  // messages.
  auto& list = errors_[name];
  if (!list.is_array()) list = json::array{};
  list.as_array().emplace_back(message);
}

std::string Fields::requiredString(std::string_view name) {
  const auto* value = raw(name);
  if (value == nullptr || value->is_null()) {
    fail(name, "This field is required.");
    return {};
  }
  if (!value->is_string()) {
    fail(name, "Not a valid string.");
    return {};
  }
  std::string text(value->as_string());
  // A blank string is still returned; only the recorded problem marks it as invalid.
  if (text.find_first_not_of(" \t\r\n") == std::string::npos) fail(name, "This field may not be blank.");
  return text;
}

std::optional<std::string> Fields::optionalString(std::string_view name) {
  const auto* value = raw(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_string()) {
    fail(name, "Not a valid string.");
    return std::nullopt;
  }
  return std::string(value->as_string());
}

std::optional<bool> Fields::optionalBool(std::string_view name) {
  const auto* value = raw(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (!value->is_bool()) {
    fail(name, "Must be a valid boolean.");
    return std::nullopt;
  }
  return value->as_bool();
}

// Accepts a JSON int64, an unsigned value below 2^62, or a string of 1 to 17 digits. So "42" gives
// 42, while the string "-5" fails.
std::optional<std::int64_t> Fields::optionalInt(std::string_view name) {
  const auto* value = raw(name);
  if (value == nullptr || value->is_null()) return std::nullopt;
  if (value->is_int64()) return value->as_int64();
  if (value->is_uint64() && value->as_uint64() < (1ULL << 62))
    return static_cast<std::int64_t>(value->as_uint64());
  if (value->is_string()) {
    const std::string text(value->as_string());
    if (!text.empty() && text.size() < 18 &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::stoll(text);
  }
  fail(name, "A valid integer is required.");
  return std::nullopt;
}

std::vector<std::string> Fields::requiredStringList(std::string_view name) {
  const auto* value = raw(name);
  std::vector<std::string> out;
  // Only a missing member counts as required. An explicit null is not an array and gets "Expected
  // a list of items.".
  if (value == nullptr || !value->is_array()) {
    fail(name, value == nullptr ? "This field is required." : "Expected a list of items.");
    return out;
  }
  for (const auto& item : value->as_array()) {
    if (!item.is_string()) {
      fail(name, "Not a valid string.");
      // A single non-string item discards the whole list, so the caller never sees a partial
      // result.
      return {};
    }
    out.emplace_back(item.as_string());
  }
  return out;
}

void Fields::check() const {
  // The thrown body is a copy of every message collected so far.
  if (!errors_.empty()) throw ApiError(400, errors_);
}

}  // namespace velmora::standin
