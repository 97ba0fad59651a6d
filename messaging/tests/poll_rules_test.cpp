// The rules of polls: the create dialog, a voter's choice, voting in order and the shapes drawn from a poll.
#include "messaging/poll_rules.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

namespace velmora::messaging {
namespace {

namespace json = boost::json;

// canSubmit and the done_enabled flag of the form's JSON must agree in every case. A question of
// only spaces counts as empty, and an option of only spaces does not count toward the two required
// options.
TEST(PollRules, DoneNeedsAQuestionAndTwoOptions) {
  struct Case {
    const char* question;
    std::vector<std::string> options;
    bool enabled;
  };
  const Case cases[] = {
      {"Lunch?", {"Summit", "Town"}, true}, {"   ", {"Summit", "Town"}, false},
      {"", {"Summit", "Town"}, false},      {"Lunch?", {"Summit"}, false},
      {"Lunch?", {"Summit", "  "}, false},  {"Lunch?", {"Summit", "Town", "Packed"}, true},
  };
  for (const auto& c : cases) {
    PollForm form{.question = c.question, .options = c.options};
    EXPECT_EQ(form.canSubmit(), c.enabled) << c.question << " with " << c.options.size() << " options";
    EXPECT_EQ(form.toJson().at("done_enabled"), c.enabled);
  }
}

TEST(PollRules, BlankOptionsAreNeitherAddedNorSent) {
  PollForm form{.question = "  Lunch?  ", .anonymous = true};
  // Blank input is refused with false. Other input is trimmed before it is stored, which is why "
  // Summit " is sent as "Summit".
  EXPECT_FALSE(form.addOption("   "));
  EXPECT_TRUE(form.addOption(" Summit "));
  EXPECT_TRUE(form.addOption("Town"));
  // Pushed straight into options, bypassing addOption, so only toNewPoll's own filtering keeps the
  // empty option out of the request.
  form.options.push_back("");  // an option emptied some other way
  form.removeOption(7);        // out of range: nothing happens
  const auto sent = form.toNewPoll("12");
  EXPECT_EQ(sent.options, (std::vector<std::string>{"Summit", "Town"}));
  EXPECT_EQ(sent.name, "Lunch?");
  EXPECT_EQ(sent.description, "");  // left out of the request
  EXPECT_EQ(sent.chat, "12");
  EXPECT_TRUE(sent.is_anonymous);
  EXPECT_FALSE(sent.is_multiple_choices);
  // Removing index 0 moves the remaining options up by one.
  form.removeOption(0);
  EXPECT_EQ(form.options.front(), "Town");
}

TEST(PollRules, TheChoiceKeepsTheOrderOfTicking) {
  struct Step {
    const char* option;
    std::vector<std::string> after;
  };
  // With multiple choice, b→[b], a→[b,a], b→[a], a→[]: ticking adds to the end and unticking
  // removes. With single choice, a new option replaces the old one, and ticking the chosen option
  // again clears it.
  const std::pair<bool, std::vector<Step>> cases[] = {
      {true, {{"b", {"b"}}, {"a", {"b", "a"}}, {"b", {"a"}}, {"a", {}}}},
      {false, {{"b", {"b"}}, {"a", {"a"}}, {"a", {}}}},
  };
  for (const auto& [multiple, steps] : cases) {
    PollSelection selection;
    for (const auto& step : steps) {
      selection.toggle(step.option, multiple);
      EXPECT_EQ(selection.chosen, step.after)
          << (multiple ? "multiple" : "single") << " after " << step.option;
      EXPECT_EQ(selection.canVote(), !step.after.empty());
    }
  }
}

// voteInOrder sends each option in order and stops after the first vote that returns false. It
// returns how many succeeded: b and a succeed and c fails, so the result is 2 and d is never sent.
TEST(PollRules, VotingStopsAtTheFirstOptionWithoutAnAnswer) {
  boost::asio::io_context io;
  std::vector<std::string> sent;
  // Starts at 99 so that a coroutine that never assigned it also fails the check.
  std::size_t taken = 99;
  auto vote = [&sent](std::string option) -> core::Task<bool> {
    sent.push_back(option);
    co_return option != "c";
  };
  // Detached on a local io_context. io.run returns only after the coroutine ends, so its captured
  // references stay valid.
  boost::asio::co_spawn(
      io,
      [&]() -> core::Task<void> {
        std::vector<std::string> options{"b", "a", "c", "d"};
        // Wrapped in std::function because that is the voter type voteInOrder accepts.
        std::function<core::Task<bool>(std::string)> voter = vote;
        taken = co_await voteInOrder(options, voter);
      },
      boost::asio::detached);
  io.run();
  EXPECT_EQ(sent, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(taken, 2u);
}

// Two options with one vote and 50% each. voted_for holds the option ids the reader has voted for,
// so an empty array means the reader has not voted yet.
json::object poll(bool anonymous, json::array voted_for) {
  return json::object{
      {"poll_id", 4},
      {"poll_name", "Lunch?"},
      {"is_anonymous", anonymous},
      {"is_multiple_choices", false},
      {"voted_for", std::move(voted_for)},
      {"options",
       json::array{
           {{"option_id", 1}, {"option_name", "Summit"}, {"percentage_votes", 50.0}, {"votes_count", 1}},
           {{"option_id", 2}, {"option_name", "Town"}, {"percentage_votes", 50.0}, {"votes_count", 1}}}}};
}

TEST(PollRules, APollOffersVotingUntilTheReaderHasVoted) {
  PollSelection chosen{.chosen = {"2"}};
  // Voting is offered only with a selection present, no vote in flight and an empty voted_for.
  // Option 2 shows as selected because the selection holds "2".
  const auto open = pollView(poll(false, {}), &chosen, false);
  EXPECT_EQ(open.at("voted"), false);
  EXPECT_EQ(open.at("can_vote"), true);
  EXPECT_EQ(open.at("options").as_array().at(1).at("selected"), true);
  EXPECT_EQ(pollView(poll(false, {}), nullptr, false).at("can_vote"), false);
  EXPECT_EQ(pollView(poll(false, {}), &chosen, true).at("can_vote"), false);  // a vote is on its way
  const auto voted = pollView(poll(false, {1}), &chosen, false);
  EXPECT_EQ(voted.at("voted"), true);
  EXPECT_EQ(voted.at("can_vote"), false);
  EXPECT_EQ(voted.at("options").as_array().at(0).at("count"), 1);
}

TEST(PollRules, AnonymousResultsShowCountsButNoVoters) {
  auto result = poll(true, {1});
  // Votes are keyed by option id as a string. Only option 1 has a voter.
  result["votes"] = json::object{{"1", {{"users", json::array{{{"username", "bob"}, {"avatar", ""}}}}}}};
  const auto picture = [](std::string_view a) { return "pic:" + std::string(a); };
  const auto anonymous = pollResultView(result, "/default.webp", picture);
  EXPECT_EQ(anonymous.at("options").as_array().at(0).at("count"), 1);
  EXPECT_FALSE(anonymous.at("options").as_array().at(0).as_object().contains("users"));
  result["is_anonymous"] = false;
  const auto open = pollResultView(result, "/default.webp", picture);
  const auto& users = open.at("options").as_array().at(0).at("users").as_array();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users.at(0).at("avatar"), "pic:/default.webp");  // no avatar of their own
  // Option 2 has no entry under votes, so it gets an empty users array instead of no member.
  EXPECT_TRUE(open.at("options").as_array().at(1).at("users").as_array().empty());
}

TEST(PollRules, ThePollMessageNamesThePoll) {
  // The exact serialized text is compared, so the member order text then poll is part of what is
  // checked.
  EXPECT_EQ(json::serialize(pollMessageContent("17")), R"({"text":"Please take the poll:","poll":"17"})");
}

}  // namespace
}  // namespace velmora::messaging
