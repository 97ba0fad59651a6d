#pragma once

// The "Manage tags" dialog of posts, comments, chat messages and events: the item's tags with "Remove", an input with its echo
// ("#", white space as "_") and "Add". What is sent is the typed text without one leading "#", lower-cased
// (the post page keeps the case). A tag the item already carries is answered with the alert "This tag
// already exists!" / "Try adding a different one.". After adding, the input clears and the list reloads.
//
// State member "tags": null or {group, tags: [name], input, echo, busy} (the TypeScript TagsState). Actions:
// "tags_input" {text}, "tags_add", "tags_remove" {tag}, "tags_close".

#include <boost/json/array.hpp>
#include <functional>
#include <optional>
#include <string>

#include "blogs/dialogs/dialog_host.h"

namespace velmora::blogs {

class TagsDialog {
 public:
  // Called with the tag sent after a successful add.
  using Added = std::function<void(const ItemRef&, const std::string& tag)>;
  // `group`: the catalogue group of the alert texts ("post.post.", "blogs.blogs.", ...).
  TagsDialog(DialogHost host, std::string group, Added added)
      : host_(std::move(host)), group_(std::move(group)), added_(std::move(added)) {}

  // `keep_case`: the post page sends the tag as typed (one "#" removed).
  void open(ItemRef item, bool keep_case);
  bool isOpen() const { return item_.has_value(); }
  core::Task<bool> act(std::string action, boost::json::object args);
  void close();

 private:
  core::Task<void> reload();
  core::Task<void> add();
  core::Task<void> remove(std::string tag);
  void publish();

  DialogHost host_;
  std::string group_;
  Added added_;
  std::optional<ItemRef> item_;
  bool keep_case_ = false;
  std::string input_;
  boost::json::array tags_;
  bool busy_ = false;
};

}  // namespace velmora::blogs
