#pragma once

// Feed categories' rules apart from their screens: the category record, when "Create" and "Update" are
// enabled, the blog picker's local filter, the share link and the ids of a combined feed.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blogs/records.h"

namespace velmora::blogs {

struct CategoryRecord {
  boost::json::object json;
  std::string id;
  std::string name;
  std::string avatar;
  std::vector<BlogRecord> blogs;
  std::string creation_datetime;

  // Throws std::invalid_argument without a usable `id`.
  static CategoryRecord fromJson(const boost::json::value& value);
};
std::vector<CategoryRecord> categoryRecordsFrom(const boost::json::value& answer);

// What the create and edit forms hold: the name and the chosen blogs in their order.
struct CategoryForm {
  std::string name;
  std::vector<std::string> blogs;  // blog ids
};

// "Create": a name (not only blanks) and at least one blog.
bool canCreate(const CategoryForm& form);
// "Update": something changed (the name, or the blogs or their order), a name is left and a blog is left.
bool canUpdate(const CategoryForm& loaded, const CategoryForm& edited);

// The picker's search: the blogs whose lower-cased name holds the lower-cased term (all for an empty term).
std::vector<BlogRecord> blogsMatching(const std::vector<BlogRecord>& blogs, std::string_view term);

// The share host followed by "/feed-category/<id>".
std::string categoryShareLink(std::string_view share_host, std::string_view id);

// The ids of "/blogs/categories/:categories_id" ("4" or "4,7"): decimal ids only, duplicates dropped;
// nothing when none is usable.
std::optional<std::vector<std::string>> categoryIdsOf(std::string_view text);

}  // namespace velmora::blogs
