#pragma once

// The call screen's picker of saved velmora contacts ("stored_contacts_velmora"): which contacts show for a
// search text and what each row offers.

#include <boost/json/array.hpp>
#include <boost/json/value.hpp>
#include <set>
#include <string>
#include <vector>

namespace velmora::calls {

struct PickerInput {
  std::string filter;                 // as typed; compared in lower case
  std::set<std::string> selected;     // usernames
  std::vector<std::string> in_call;   // usernames already in the call, the user included
  std::string own_username;
  std::string default_avatar;         // for contacts without a picture
};

// The rows for the stored list (anything but a list gives none): contacts whose `name` holds the filter in
// lower case (all for an empty filter), each {key, username, name, show_username, avatar, phones, emails,
// selected, can_add, can_remove}. A contact without a username is left out.
boost::json::array pickerRows(const boost::json::value& contacts, const PickerInput& input);

}  // namespace velmora::calls
