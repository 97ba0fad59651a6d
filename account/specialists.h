#pragma once

// Specialist cards: the category slug rule, locations typed as one text, the card's status, the form's rule
// and the actions several screens offer on a specialist (hide, unhide, start a chat).

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/runtime/abort_signal.h"
#include "core/runtime/async.h"

namespace velmora::account {

// The address form of a category: lower case, each run of white space replaced by "-".
std::string categorySlug(std::string_view name);
// A slug turned back into a name: words split at "-", each with a capital first letter and the rest in lower
// case, except "and" (kept lower case) and two-letter words (all capitals).
std::string categoryName(std::string_view slug);

struct Location {
  std::string country, state, city;
  bool operator==(const Location&) const = default;
};
// "country, state, city" split at "," with blanks trimmed; missing parts are "".
Location parseLocation(std::string_view text);
// City, state and country joined by ", "; without a state, city and country.
std::string locationText(const Location& location);
Location locationOf(const boost::json::value& card);

// The catalogue key of a card's status: 0 "Processing", 1 "Approved", 2 "Rejected"; "" for no status.
std::string statusKey(const boost::json::value& specialist_status);
std::optional<int> statusOf(const boost::json::value& card);

// "Apply for review" (and "Apply") may be pressed: a city, a description and at least one category.
bool canApplyForReview(std::string_view city, std::string_view description,
                       const std::vector<std::string>& categories);

// The category names whose lower-case form contains the lower-case term; all for an empty term.
std::vector<std::string> filterCategories(const std::vector<std::string>& names, std::string_view term);
std::vector<std::string> categoryNames(const boost::json::value& list);

// The row of a specialist in the lists: username, names, photo.
boost::json::object specialistRow(const boost::json::value& card, std::string_view default_avatar);

// "/specialists/v1/" requests through the velmora client; the answer body, nothing when cancelled.
core::Task<std::optional<boost::json::value>> hideSpecialist(core::Context& ctx, std::string username,
                                                             const core::AbortSignal& signal);
core::Task<std::optional<boost::json::value>> unhideSpecialist(core::Context& ctx, std::string username,
                                                               const core::AbortSignal& signal);
// A private chat with the user (not public, not secure); its id.
core::Task<std::optional<std::string>> startChatWith(core::Context& ctx, std::string username,
                                                     const core::AbortSignal& signal);

}  // namespace velmora::account
