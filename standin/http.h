#pragma once

// Transport-neutral request and response types of the stand-in. Route handlers see only these, so the
// route files compile without Beast.

#include <boost/json.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::standin {

struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;
  std::string data;
};

struct Request {
  std::string method;                                            // upper case, e.g. "GET"
  std::string path;                                              // without the query, still percent-encoded
  std::string query;                                             // raw query text without "?"
  std::map<std::string, std::string> headers;                    // names in lower case
  std::vector<std::pair<std::string, std::string>> raw_headers;  // as sent, in order
  std::string body;
  std::string remote_address;

  std::optional<std::string> header(const std::string& lower_name) const;
  // Decoded query parameter, or nothing.
  std::optional<std::string> queryParam(std::string_view name) const;
  // The body parsed as a JSON object; an empty body is an empty object. Throws a 400 ApiError otherwise.
  const boost::json::object& json() const;
  // multipart/form-data parts. Throws a 400 ApiError when the body is not a form.
  std::vector<FormPart> form() const;

 private:
  mutable std::optional<boost::json::object> json_;
};

struct Response {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static Response json(int status, const boost::json::value& value);
  static Response json(const boost::json::value& value) { return json(200, value); }
  static Response text(int status, std::string text, std::string content_type = "text/plain; charset=utf-8");
};

// An error answer. The body follows the back end's shape: members named after the offending request fields,
// each a list of messages, plus `non_field_errors`, `detail` or `ERR_CODE` where they apply.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, boost::json::object body);
  int status() const { return status_; }
  const boost::json::object& body() const { return body_; }

 private:
  int status_;
  boost::json::object body_;
};

ApiError fieldError(std::string_view field, std::string_view message, int status = 400);
ApiError nonFieldError(std::string_view message, int status = 400);
ApiError detailError(int status, std::string_view detail);
ApiError notFound();
ApiError forbidden();

// Collects per-field problems of one request body so that the answer lists all of them at once.
class Fields {
 public:
  explicit Fields(const boost::json::object& body) : body_(body) {}

  std::string requiredString(std::string_view name);
  std::optional<std::string> optionalString(std::string_view name);
  std::optional<bool> optionalBool(std::string_view name);
  std::optional<std::int64_t> optionalInt(std::string_view name);
  // Present and a list of strings.
  std::vector<std::string> requiredStringList(std::string_view name);
  const boost::json::value* raw(std::string_view name) const;
  void fail(std::string_view name, std::string_view message);
  // Throws the collected problems as one 400 answer.
  void check() const;

 private:
  const boost::json::object& body_;
  boost::json::object errors_;
};

std::string percentDecode(std::string_view text, bool plus_is_space);
std::string toLower(std::string_view text);
bool isLoopbackAddress(std::string_view address);

}  // namespace velmora::standin
