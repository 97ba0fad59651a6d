/*
 * Defines the onboarding tour as a fixed table of pages and one screen class that shows any of
 * them. Each page names its route, catalogue keys, picture or video, the path of the next page and
 * the label of its button, and addOnboardingScreens() registers one route per page. The welcome
 * page adds skipping, a presentation video and the push permission prompt. The closing page tells
 * the server the tour was shown, stores the answer and leaves for the timeline. A screen
 * recognises the first and last page by address, so its page must be an element of
 * onboardingPages().
 */
#include "auth/screens/onboarding.h"

#include <boost/json.hpp>

#include "core/rest/api_client.h"

namespace velmora::auth {

namespace json = boost::json;
using core::Task;

// Built once and never changed, so references to its elements stay valid for the whole run; the
// factories and page_ rely on this. The closing entry has no paragraph, picture or next path.
const std::vector<OnboardingPage>& onboardingPages() {
  static const std::vector<OnboardingPage> pages = {
      {"OnbWelcome", "welcome.welcome.hi_there",
       "welcome.welcome.we_will_now_introduce_you_to_the_basic_features_of_velmora", nullptr,
       "/images/onboarding/welcome.png", "/onboarding/did", "welcome.welcome.start_onboarding"},
      {"OnbDid", "infodid.did.digital_id", "infodid.did.trust_privacy_and_transparency_in_digital_format",
       "infodid.did.introducing_digital_id_your_verified_identity_in_velmora_confirm_who_you_are_once_then_"
       "share_a_"
       "qr_card_that_lets_others_recognise_you_and_reach_you_securely",
       "/images/onboarding/did.webm", "/onboarding/notifications", "infodid.did.next"},
      {"OnbNotifications", "infonotifications.notifications_onboarding.notifications",
       "infonotifications.notifications_onboarding.streamlining_in_app_alerts_and_interactions",
       "infonotifications.notifications_onboarding.welcome_to_notifications_where_invitations_replies_"
       "mentions_"
       "event_reminders_and_missed_calls_come_together_in_one_place_so_you_never_miss_what_matters",
       "/images/onboarding/notifications.webm", "/onboarding/tags",
       "infonotifications.notifications_onboarding.next"},
      {"OnbTags", "infotags.tags.tags", "infotags.tags.revolutionizing_information_curation",
       "infotags.tags.welcome_to_tags_the_way_to_follow_exactly_the_topics_you_care_about_subscribe_to_tags_"
       "and_"
       "build_timelines_from_messages_posts_comments_and_events_that_carry_them",
       "/images/onboarding/tags.webm", "/onboarding/events", "infotags.tags.next"},
      {"OnbEvents", "infoevents.events_onboarding.events",
       "infoevents.events_onboarding.streamlining_in_app_alerts_and_interactions",
       "infoevents.events_onboarding.immerse_yourself_in_events_plan_personal_and_public_gatherings_invite_"
       "participants_repeat_them_on_your_own_schedule_and_keep_everything_in_one_calendar",
       "/images/onboarding/events.webm", "/onboarding/chats", "infoevents.events_onboarding.next"},
      {"OnbChats", "infochats.chats_onboarding.chats",
       "infochats.chats_onboarding.facilitating_dynamic_conversations_and_community_engagement",
       "infochats.chats_onboarding.welcome_to_chats_talk_in_personal_and_public_conversations_protect_them_"
       "with_"
       "end_to_end_encryption_or_connect_directly_peer_to_peer_and_share_media_polls_and_calls",
       "/images/onboarding/chats.webm", "/onboarding/blogs", "infochats.chats_onboarding.next"},
      {"OnbBlogs", "infoblogs.blogs_onboarding.blogs",
       "infoblogs.blogs_onboarding.unleashing_creativity_and_collaboration",
       "infoblogs.blogs_onboarding.welcome_to_blogs_publish_posts_and_moments_follow_the_authors_you_like_"
       "discuss_in_"
       "comments_and_gather_your_favourite_blogs_into_feed_categories",
       "/images/onboarding/blogs.webm", "/onboarding/congratulations", "infoblogs.blogs_onboarding.next"},
      {"OnbCongratulations", "congratulations.congratulations.congratulations",
       "congratulations.congratulations.you_have_successfully_configured_the_application_now_you_can_start_"
       "using_it",
       nullptr, nullptr, nullptr, "congratulations.congratulations.go_to_app"},
  };
  return pages;
}

OnboardingScreen::OnboardingScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                                   core::ClientContext& cc, AuthHooks hooks, const OnboardingPage& page)
    : ViewModel(std::move(ex), publisher, page.route_name), cc_(cc), hooks_(std::move(hooks)), page_(page) {}

// Identity by address, not by route: a copy of a table entry would count as neither the first nor
// the last page.
bool OnboardingScreen::isWelcome() const { return &page_ == &onboardingPages().front(); }
bool OnboardingScreen::isClosing() const { return &page_ == &onboardingPages().back(); }

void OnboardingScreen::start() {
  const auto optional_text = [](const char* value) {
    return value ? json::value(value) : json::value(nullptr);
  };
  setState("title", page_.title);
  setState("subtitle", page_.subtitle);
  setState("paragraph", optional_text(page_.paragraph));
  // A page without a picture shows the logo. Only a name ending in ".webm" is marked as a video,
  // so the closing page shows the logo as an image.
  const std::string picture = page_.picture ? page_.picture : "/images/logo.svg";
  setState("picture", json::string(picture));
  setState("video", picture.ends_with(".webm"));
  setState("next", page_.next_text);
  // The action the page's button sends back: "start" on the welcome page, "go" on the closing
  // page, "next" on the others.
  setState("action", isWelcome() ? "start" : isClosing() ? "go" : "next");
  setState("busy", false);
  // Only the welcome page gets the skip and video keys and the permission prompt.
  if (!isWelcome()) return;

  setState("skip", "welcome.welcome.skip");
  setState("play_video", "welcome.welcome.play_video_presentation");
  setState("close_video", "welcome.welcome.close");
  setState("presentation", nullptr);
  // The permission prompt is a courtesy: a push service that cannot show it does not hold up the tour.
  if (hooks_.push_prompt) {
    // The error handler captures the context's log function rather than the screen, so a slow
    // prompt does not keep the screen alive.
    auto prompt = hooks_.push_prompt;
    core::spawn(
        executor(), [](std::function<Task<void>()> prompt) -> Task<void> { co_await prompt(); }(prompt),
        signal(),
        [log = &cc_.context.log](std::exception_ptr error) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            (*log)(json::object{{"error", e.what()}}, "the push permission prompt failed");
          }
        });
  }
}

Task<json::value> OnboardingScreen::act(std::string action, json::value args) {
  // On the closing page there is no next path, so "next" and "start" fall through to the base
  // class.
  if ((action == "next" || action == "start") && page_.next_path) {
    cc_.app.navigate(page_.next_path, true);
    co_return nullptr;
  }
  if (isWelcome() && action == "skip") {
    // Skipping tells the server nothing: another device will offer the tour again.
    cc_.app.navigate("/timeline", true);
    co_return nullptr;
  }
  if (isWelcome() && action == "play_video") {
    // Shows the presentation URL from the settings; close_video clears it again.
    setState("presentation", json::string(cc_.context.settings.presentation_video_url));
    co_return nullptr;
  }
  if (isWelcome() && action == "close_video") {
    setState("presentation", nullptr);
    co_return nullptr;
  }
  if (isClosing() && action == "go") co_return co_await goToApp();
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

Task<json::value> OnboardingScreen::goToApp() {
  // Ignores further presses while a request is running.
  if (busy_) co_return json::object{{"ok", false}};
  busy_ = true;
  setState("busy", true);
  std::optional<core::ApiResponse> answer;
  // Tells apart the case with no API, where nothing is stored and the screen moves on, from a
  // request that got no answer, where the screen stays.
  bool requested = false;
  try {
    auto api = co_await core::velmoraAPI(cc_.context, &signal());
    if (api) {
      requested = true;
      // Named: GCC 12 destroys temporaries of a co_await expression twice.
      json::object body{{"showed_onboarding", true}};
      answer = co_await api->patch("/account/v1/info/edit/", std::move(body));
    }
  } catch (const std::exception& e) {
    // The page stays; the user may press again.
    cc_.context.log(json::object{{"error", e.what()}}, "telling the server the tour was shown failed");
    busy_ = false;
    setState("busy", false);
    co_return json::object{{"ok", false}};
  }
  if (signal().aborted() || (requested && !answer)) co_return json::object{{"ok", false}};
  if (answer) {
    // Stores `data.showed_onboarding` from the answer as it is, or null when the answer does not
    // contain it.
    const auto* record = answer->body.is_object() ? answer->body.as_object().if_contains("data") : nullptr;
    const auto* shown =
        record && record->is_object() ? record->as_object().if_contains("showed_onboarding") : nullptr;
    json::value finished = shown ? *shown : json::value(nullptr);
    co_await cc_.context.store.write(kFinishedOnboardingKey, std::move(finished));
    if (signal().aborted()) co_return json::object{{"ok", false}};
  }
  // Reached when no API was available or once the answer has been stored; replaces this screen
  // with the timeline.
  cc_.app.navigate("/timeline", true);
  co_return json::object{{"ok", true}};
}

void addOnboardingScreens(core::ClientContext& cc, const AuthHooks& hooks) {
  for (const auto& page : onboardingPages()) {
    // Captures the page by reference to its element in the static table, which stays valid for the
    // whole run.
    cc.app.registerScreen(page.route_name, [&cc, hooks, &page](auto ex, core::ScreenPublisher& publisher,
                                                               const core::ScreenArgs&) {
      return std::make_shared<OnboardingScreen>(ex, publisher, cc, hooks, page);
    });
  }
}

}  // namespace velmora::auth
