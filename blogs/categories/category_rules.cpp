/*
 * Parses feed categories out of server answers and holds the pure rules the category screens
 * apply: whether Create or Update may be pressed, the picker's name filter, the share link and the
 * id list of a combined feed. Nothing here keeps state; every function works only on its
 * arguments.
 */
#include "blogs/categories/category_rules.h"

#include <algorithm>
#include <boost/json.hpp>
#include <stdexcept>

namespace velmora::blogs {

namespace json = boost::json;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool blank(std::string_view text) {
  // An empty string counts as blank too, since all_of over no characters is true, so an empty name
  // never enables Create or Update.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

CategoryRecord CategoryRecord::fromJson(const json::value& value) {
  if (!value.is_object()) throw std::invalid_argument("a feed category is not an object");
  const auto& o = value.as_object();
  CategoryRecord record;
  record.json = o;
  record.id = idMember(o, "id");
  if (record.id.empty()) throw std::invalid_argument("a feed category without an id");
  record.name = textMember(o, "name");
  record.avatar = textMember(o, "avatar");
  record.creation_datetime = textMember(o, "creation_datetime");
  if (const auto* list = o.if_contains("blogs")) record.blogs = blogRecordsFrom(*list, nullptr);
  return record;
}

std::vector<CategoryRecord> categoryRecordsFrom(const json::value& answer) {
  const json::value* list = &answer;
  // The list may come bare or under a "data" member of an object; an answer that yields no array
  // gives an empty result.
  if (answer.is_object()) {
    if (const auto* data = answer.as_object().if_contains("data")) list = data;
  }
  std::vector<CategoryRecord> out;
  if (!list->is_array()) return out;
  for (const auto& item : list->as_array()) {
    try {
      // Items that fromJson rejects (not objects, or no usable id) are skipped, so one bad item
      // does not lose the rest of the list.
      out.push_back(CategoryRecord::fromJson(item));
    } catch (const std::invalid_argument&) {
    }
  }
  return out;
}

bool canCreate(const CategoryForm& form) { return !blank(form.name) && !form.blogs.empty(); }

bool canUpdate(const CategoryForm& loaded, const CategoryForm& edited) {
  if (blank(edited.name) || edited.blogs.empty()) return false;
  // The blogs are compared as ordered vectors: with the same name, loaded ["1","2"] against edited
  // ["2","1"] counts as a change and enables Update.
  return edited.name != loaded.name || edited.blogs != loaded.blogs;
}

std::vector<BlogRecord> blogsMatching(const std::vector<BlogRecord>& blogs, std::string_view term) {
  const std::string wanted = lower(term);
  std::vector<BlogRecord> out;
  for (const auto& blog : blogs) {
    // Both sides are lower-cased byte by byte through std::tolower; the term "bl" keeps "Blue
    // Notes" and drops "Green".
    if (wanted.empty() || lower(blog.blog_name).find(wanted) != std::string::npos) out.push_back(blog);
  }
  return out;
}

std::string categoryShareLink(std::string_view share_host, std::string_view id) {
  return std::string(share_host) + "/feed-category/" + std::string(id);
}

std::optional<std::vector<std::string>> categoryIdsOf(std::string_view text) {
  std::vector<std::string> ids;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto part = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Every part must be 1 to 18 decimal digits, and one bad part rejects the whole text: "4,,7",
    // "4," and "x" all give nullopt.
    if (part.empty() || part.size() > 18 || part.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    // Duplicates keep their first position: "7,4,7" gives ["7","4"].
    if (std::find(ids.begin(), ids.end(), part) == ids.end()) ids.emplace_back(part);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (ids.empty()) return std::nullopt;
  return ids;
}

}  // namespace velmora::blogs
