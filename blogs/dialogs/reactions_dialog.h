#pragma once

// The reactions summary and the reaction catalogue, shared by posts and comments. Tapping a reactions row
// lists its entries with "+"; tapping the own entry removes the own reaction, another entry adds it, "+" (or
// "Manage reactions" from a menu) opens the catalogue where a tap adds that reaction. After adding, the item
// takes the answer's `reactions` and `reactions_num` becomes the sum of their counts; after removing a
// post's reaction, `reactions_num` drops by exactly one whatever the answer counts.
//
// State member "reactions": null or {entries: [{reaction_id, emoji, count, mine}], catalogue: null or
// [{reaction_id, emoji, label}]} (the TypeScript ReactionsState). Actions: "reactions_tap" {reaction_id},
// "reactions_more", "reactions_pick" {reaction_id}, "reactions_close".

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <functional>
#include <optional>

#include "blogs/dialogs/dialog_host.h"

namespace velmora::blogs {

// The item's reactions after a change.
struct ReactionsChange {
  ItemRef item;
  boost::json::value reactions;
  std::int64_t reactions_num = 0;
};

// reactions_num after adding: the sum of the answer's counts.
std::int64_t sumOfCounts(const boost::json::value& reactions);

class ReactionsDialog {
 public:
  using Changed = std::function<void(const ReactionsChange&)>;
  // `page_catalogue_key`: the post page keeps its own copy of the catalogue under its key.
  ReactionsDialog(DialogHost host, Changed changed) : host_(std::move(host)), changed_(std::move(changed)) {}

  // The entries of the item's row; `catalogue` opens the catalogue at once ("Manage reactions").
  void open(ItemRef item, boost::json::value reactions, std::int64_t reactions_num, bool catalogue,
            std::optional<std::string> page_catalogue_key = std::nullopt);
  bool isOpen() const { return item_.has_value(); }
  core::Task<bool> act(std::string action, boost::json::object args);
  void close();

  // Add or remove without the dialog (a tap on the own reaction under a comment).
  core::Task<void> add(ItemRef item, std::string reaction_id);
  core::Task<void> removeOwn(ItemRef item, std::int64_t reactions_num);

 private:
  core::Task<void> loadCatalogue();
  void publish();

  DialogHost host_;
  Changed changed_;
  std::optional<ItemRef> item_;
  boost::json::value reactions_;
  std::int64_t reactions_num_ = 0;
  std::optional<boost::json::array> catalogue_;
  bool show_catalogue_ = false;
  std::optional<std::string> page_key_;
};

}  // namespace velmora::blogs
