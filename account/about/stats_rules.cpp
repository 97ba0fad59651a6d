/*
 * Holds the stats screen's fixed row table, turns a total into count-up frames whose bar fills
 * toward 1000, and reads scores out of a JSON record tolerantly. StatsScreen::show pairs each
 * row's member with scoreOf over points_json and feeds the total into countUp, which builds each
 * frame through frameFor.
 */
#include "account/about/stats_rules.h"

#include <boost/json.hpp>
#include <cmath>

namespace velmora::account {

// Built once on the first call and returned by reference; its order is the order the rows appear
// on screen.
const std::vector<StatsRow>& statsRows() {
  static const std::vector<StatsRow> rows{
      {"create_public_event", "stats.stats.public_events_have_been_created_and_50_people_have_joined_them"},
      {"create_public_chat", "stats.stats.public_chats_have_been_created_and_50_people_have_joined_them"},
      {"create_simple_message", "stats.stats.simple_messages_have_been_created_in_public_chats"},
      {"create_reply_message",
       "stats.stats.messages_that_contain_replies_to_other_users_have_been_created_in_public_chats"},
      {"create_quoted_message", "stats.stats.messages_that_contain_a_quote_have_been_created_in_public_chats"},
      {"create_mention_message",
       "stats.stats.messages_that_contain_mentions_of_other_users_have_been_created_in_public_chats"},
      {"create_public_blog", "stats.stats.public_blogs_have_been_created_and_50_people_have_joined_them"},
      {"create_post", "stats.stats.posts_were_created_in_public_blogs"},
      {"viewed_post", "stats.stats.posts_private_or_public_are_viewed"},
      {"add_tag_to_message", "stats.stats.tags_added_to_messages"},
      {"add_tag_to_post", "stats.stats.tags_added_to_posts"},
      {"add_tag_to_event", "stats.stats.added_tags_to_events"},
      {"add_tag_to_comment", "stats.stats.added_tags_to_comments"},
      {"add_reaction_to_message", "stats.stats.added_reactions_to_messages"},
      {"add_reaction_to_post", "stats.stats.added_reactions_to_posts"},
      {"add_reaction_to_comment", "stats.stats.added_reactions_to_comments"},
      {"add_reaction_to_event", "stats.stats.added_reactions_to_events"},
      {"refill_wallet", "stats.stats.wallet_balance_was_refilled"},
      {"create_transaction", "stats.stats.transactions_were_made_to_other_users_in_wallet"},
      {"call_duration", "stats.stats.minutes_in_calls"},
      {"send_feedback", "stats.stats.feedback_sent"},
      {"send_complaint_tag", "stats.stats.complaints_about_misleading_tags_were_sent"},
      {"send_complaint_event", "stats.stats.complaints_about_public_events_were_sent"},
      {"send_complaint_blog", "stats.stats.complaints_about_public_blogs_were_sent"},
      {"send_complaint_post", "stats.stats.complaints_about_public_blog_posts_were_sent"},
      {"send_complaint_comment", "stats.stats.complaints_about_comments_on_public_blog_posts_were_sent"},
      {"send_complaint_chat", "stats.stats.complaints_about_public_chats_were_sent"},
      {"send_complaint_message", "stats.stats.complaints_about_messages_in_public_chats_were_sent"},
      {"receive_complaint_tag", "stats.stats.received_complaints_about_tags"},
      {"receive_complaint_event", "stats.stats.received_complaints_about_public_events"},
      {"receive_complaint_blog", "stats.stats.received_complaints_about_public_blogs"},
      {"receive_complaint_post", "stats.stats.received_complaints_about_posts_on_public_blogs"},
      {"receive_complaint_comment", "stats.stats.received_complaints_about_comments_in_public_blog_posts"},
      {"receive_complaint_chat", "stats.stats.received_complaints_about_public_chats"},
      {"receive_complaint_message", "stats.stats.received_complaints_about_messages_in_public_chats"},
  };
  return rows;
}

StatsFrame frameFor(std::int64_t shown) {
  // Negative counts clamp to 0 and counts at or above 1000 give a full bar; e.g. 250 gives fill
  // 0.25 and "25%", 1500 gives 1.0 and "100%".
  const double fill = std::min(static_cast<double>(std::max<std::int64_t>(shown, 0)) / 1000.0, 1.0);
  return StatsFrame{shown, fill, std::to_string(static_cast<int>(std::lround(fill * 100))) + "%"};
}

std::vector<StatsFrame> countUp(std::int64_t total) {
  // A zero or negative total yields a single frame of 0 instead of an animation.
  if (total <= 0) return {frameFor(0)};
  // The ceiling of total / 100: total 250 gives step 3 and frames 0, 3, ..., 249 and then 250, 85
  // frames in all; total 1 gives the two frames 0 and 1.
  const std::int64_t step = (total + 99) / 100;
  std::vector<StatsFrame> frames;
  // The min keeps the last step from overshooting, so the loop ends exactly on total.
  for (std::int64_t shown = 0;; shown = std::min(shown + step, total)) {
    frames.push_back(frameFor(shown));
    if (shown == total) break;
  }
  return frames;
}

std::int64_t scoreOf(const boost::json::object& scores, const char* member) {
  const auto* v = scores.if_contains(member);
  if (v == nullptr) return 0;
  if (v->is_int64()) return v->as_int64();
  // Unsigned values above the int64 range clamp to INT64_MAX instead of wrapping negative.
  if (v->is_uint64()) return static_cast<std::int64_t>(std::min<std::uint64_t>(v->as_uint64(), INT64_MAX));
  // Finite doubles round to the nearest integer, e.g. 2.5 to 3; NaN and infinities fall through to
  // 0.
  if (v->is_double() && std::isfinite(v->as_double())) return std::llround(v->as_double());
  if (v->is_string()) {
    try {
      std::size_t used = 0;
      // Text counts only when all of it parses: "42" gives 42, while "42x" stops after 2 of 3
      // characters and gives 0; text that stoll rejects or cannot hold throws and also gives 0.
      const auto n = std::stoll(std::string(v->as_string()), &used);
      return used == v->as_string().size() ? n : 0;
    } catch (const std::exception&) {
    }
  }
  return 0;
}

}  // namespace velmora::account
