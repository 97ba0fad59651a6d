/*
 * Chooses a body size limit from the target's path prefix and turns a request read by Beast into
 * the Request the routes read, splitting the target at its first '?' and copying headers, body and
 * remote address.
 */
#include "standin/wire.h"

namespace velmora::standin {

std::size_t bodyLimitFor(std::string_view target) {
  // Files, and the contact backups of large address books, come in larger bodies.
  return target.starts_with("/api-sfs/") || target.starts_with("/api-dfs/") ||
                 target.starts_with("/api-general/contacts/")
             ? kUploadLimit
             : kBodyLimit;
}

Request toRequest(const boost::beast::http::request<boost::beast::http::string_body>& message,
                  const std::string& remote) {
  Request request;
  request.method = std::string(message.method_string());
  const std::string_view target = message.target();
  const auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  for (const auto& field : message) {
    // The map keeps only the last value of a repeated header, under its lowercased name;
    // raw_headers keeps all of them, in order and in original case.
    request.headers[toLower(field.name_string())] = std::string(field.value());
    request.raw_headers.emplace_back(field.name_string(), field.value());
  }
  request.body = message.body();
  request.remote_address = remote;
  return request;
}

}  // namespace velmora::standin
