#pragma once

// The rules of polls, apart from any screen: the create dialog's form, a voter's selection, voting in order,
// and the shapes the poll views draw (a poll in its message, the results sheet, the options editor).

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/async.h"
#include "messaging/polls_api.h"

namespace velmora::messaging {

// The create dialog: "Done" is enabled when the question is not blank and there are at least two answer
// options that are not blank.
struct PollForm {
  std::string question;
  std::string description;
  std::vector<std::string> options;
  bool anonymous = false;
  bool multiple = false;

  // "Add": a blank text adds nothing.
  bool addOption(std::string_view text);
  void removeOption(std::size_t index);
  bool canSubmit() const;
  // What the create call sends: blank options dropped, the texts trimmed, an empty description left out.
  NewPoll toNewPoll(std::string chat_id) const;
  boost::json::object toJson() const;
};

// A voter's choice before "Vote", in the order the options were chosen. Multiple choice: ticking toggles an
// option; single choice: choosing replaces the choice, choosing it again clears it.
struct PollSelection {
  std::vector<std::string> chosen;

  void toggle(const std::string& option_id, bool multiple);
  bool contains(const std::string& option_id) const;
  bool canVote() const { return !chosen.empty(); }
};

// Votes for each option in order and stops at the first vote that yields no answer. How many were taken.
core::Task<std::size_t> voteInOrder(std::vector<std::string> options,
                                    std::function<core::Task<bool>(std::string)> vote);

// The poll content a poll message carries: {text: "Please take the poll:", poll: the poll id}.
boost::json::object pollMessageContent(const std::string& poll_id);

// A poll as its message draws it: the question, "Anonymous poll", and either the options to choose (not
// voted) or every option's bar and count (voted).
boost::json::object pollView(const boost::json::object& poll, const PollSelection* selection, bool busy);
// The results sheet: the options with their bars and counts and, unless anonymous, who chose them (a user
// without an avatar gets `default_avatar`). `picture` publishes a remote picture.
boost::json::object pollResultView(const boost::json::object& result, std::string_view default_avatar,
                                   const std::function<std::string(std::string_view)>& picture);
// The options editor: the poll's options, each removable.
boost::json::object pollEditView(const std::string& target, const boost::json::object& poll);

}  // namespace velmora::messaging
