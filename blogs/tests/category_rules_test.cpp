// Feed categories' rules: when "Create" and "Update" are enabled, the picker's filter, the ids of a combined
// feed and the share link.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "blogs/categories/category_rules.h"

namespace velmora::blogs {
namespace {

namespace json = boost::json;

// The cases show canCreate needs a name that is not only whitespace and at least one blog; a
// single letter such as "N" is enough.
TEST(CategoryRules, CreateNeedsANameAndABlog) {
  const std::pair<CategoryForm, bool> cases[] = {
      {{"News", {"1"}}, true},       {{"News", {}}, false},   {{"", {"1"}}, false},
      {{"   ", {"1", "2"}}, false},  {{"N", {"1", "2"}}, true},
  };
  for (const auto& [form, enabled] : cases) EXPECT_EQ(canCreate(form), enabled) << "'" << form.name << "'";
}

TEST(CategoryRules, UpdateNeedsAChangeAndABlogLeft) {
  const CategoryForm loaded{"News", {"1", "2"}};
  // canUpdate compares the edited form with the loaded one, and blog order counts, so {"2","1"}
  // differs from {"1","2"}; a form that differs but has no name or no blog stays disabled.
  const std::pair<CategoryForm, bool> cases[] = {
      {{"News", {"1", "2"}}, false},       // nothing changed
      {{"News", {"2", "1"}}, true},        // the order changed
      {{"Daily", {"1", "2"}}, true},       // the name changed
      {{"News", {"1"}}, true},             // a blog removed
      {{"News", {"1", "2", "3"}}, true},   // a blog added
      {{"News", {}}, false},               // no blog left
      {{"", {"1"}}, false},                // no name left
  };
  for (const auto& [edited, enabled] : cases) {
    std::string blogs;
    // The ids are joined with trailing commas only for the failure message.
    for (const auto& b : edited.blogs) blogs += b + ",";
    EXPECT_EQ(canUpdate(loaded, edited), enabled) << edited.name << " " << blogs;
  }
}

TEST(CategoryRules, PickerFilterIdsAndShareLink) {
  std::vector<BlogRecord> blogs;
  for (const char* name : {"Harbour walks", "Morning light", "WALKS abroad"}) {
    // The ids come out as 1, 2 and 3 because the vector's size is read before each push.
    blogs.push_back(BlogRecord::fromJson(json::object{{"blog_id", static_cast<int>(blogs.size()) + 1}, {"blog_name", name}}));
  }
  const auto names = [](const std::vector<BlogRecord>& list) {
    std::vector<std::string> out;
    for (const auto& b : list) out.push_back(b.blog_name);
    return out;
  };
  // The match is a case-insensitive substring, so "walk" finds "WALKS abroad"; an empty query
  // keeps every blog.
  EXPECT_EQ(names(blogsMatching(blogs, "walk")), (std::vector<std::string>{"Harbour walks", "WALKS abroad"}));
  EXPECT_EQ(blogsMatching(blogs, "").size(), 3u);
  EXPECT_TRUE(blogsMatching(blogs, "zzz").empty());

  EXPECT_EQ(categoryIdsOf("4"), (std::vector<std::string>{"4"}));
  // A repeated id is dropped and first order is kept; one empty or non-digit piece rejects the
  // whole string.
  EXPECT_EQ(categoryIdsOf("4,7,4"), (std::vector<std::string>{"4", "7"}));
  for (const char* bad : {"", ",", "4,", "a", "4,x", "../4"}) EXPECT_EQ(categoryIdsOf(bad), std::nullopt) << bad;
  EXPECT_EQ(categoryShareLink("https://share.velmora.test", "9"), "https://share.velmora.test/feed-category/9");

  const auto records = categoryRecordsFrom(json::parse(
      R"([{"id": 3, "name": "News", "avatar": "", "blogs": [{"blog_id": 1, "blog_name": "A"}]}, {"name": "no id"}])"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].id, "3");
  EXPECT_EQ(records[0].blogs.size(), 1u);
}

}  // namespace
}  // namespace velmora::blogs
