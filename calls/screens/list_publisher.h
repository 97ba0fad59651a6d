#pragma once

// Publishes an ordered list as the view keeps it: the first time whole, afterwards only the rows that were
// added, changed (order included) or removed.

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <map>
#include <string>

namespace velmora::calls {

class ListDiff {
 public:
  struct Ops {
    bool reset = false;
    boost::json::array upserts;  // with the reset: every row
    boost::json::array removals;  // keys
  };
  // Rows are objects with a text "key"; each gets its position as "order".
  Ops next(boost::json::array rows);

 private:
  bool first_ = true;
  std::map<std::string, boost::json::object> shown_;
};

}  // namespace velmora::calls
