/*
 * Turns each full list of rows into the operations that take the view from the last published list
 * to this one: a reset with every row the first time, then upserts for new or changed rows and
 * removals for keys that went away.
 */
#include "calls/screens/list_publisher.h"

#include <boost/json.hpp>

namespace velmora::calls {

namespace json = boost::json;

ListDiff::Ops ListDiff::next(json::array rows) {
  Ops ops;
  ops.reset = first_;
  std::map<std::string, json::object> next;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Non-object entries are skipped but still use up their index, so order can have gaps.
    if (!rows[i].is_object()) continue;
    auto& row = rows[i].as_object();
    // order is set before the comparison, so a row that only moves also counts as changed and is
    // upserted.
    row["order"] = i;
    // A row without a string "key" member throws here.
    std::string key(row.at("key").as_string());
    const auto before = shown_.find(key);
    if (first_ || before == shown_.end() || before->second != row) ops.upserts.push_back(row);
    next.emplace(std::move(key), std::move(row));
  }
  if (!first_) {
    for (const auto& [key, row] : shown_) {
      if (!next.contains(key)) ops.removals.emplace_back(key);
    }
  }
  first_ = false;
  shown_ = std::move(next);
  return ops;
}

}  // namespace velmora::calls
