/*
 * Checks MediaConsent case by case: which requests are refused outright, how an agreement widens
 * the grant for only the devices it named, and which question key each device set gets.
 */
#include "host/media_consent.h"

#include <gtest/gtest.h>

namespace velmora::host {
namespace {

using Decision = MediaConsent::Decision;
using Request = MediaConsent::Request;

// Requests from the own page naming the camera, the microphone or both; every other field keeps
// its default false.
constexpr Request kCamera{.own_page = true, .user_media = true, .video = true};
constexpr Request kMicrophone{.own_page = true, .user_media = true, .audio = true};
constexpr Request kBoth{.own_page = true, .user_media = true, .audio = true, .video = true};

TEST(MediaConsent, OnlyTheOwnPageMayAskAndOnlyForCameraOrMicrophone) {
  const MediaConsent consent;
  struct Case {
    Request request;
    Decision expected;
  } const cases[] = {
      {kCamera, Decision::kAsk},
      {kMicrophone, Decision::kAsk},
      {kBoth, Decision::kAsk},
      {{.own_page = false, .user_media = true, .video = true}, Decision::kDeny},  // another origin, e.g. a frame
      {{.own_page = true, .user_media = false}, Decision::kDeny},                // location, notifications...
      {{.own_page = true, .user_media = true}, Decision::kDeny},                 // no device named
      {{.own_page = true, .user_media = true, .video = true, .display = true}, Decision::kDeny},
  };
  // A fresh const MediaConsent holds no agreement, so the own page's device requests reach kAsk at
  // best, never kAllow.
  for (const auto& c : cases) EXPECT_EQ(consent.decide(c.request), c.expected);
}

TEST(MediaConsent, AnAgreementCoversTheDevicesItNamedOnly) {
  MediaConsent consent;
  consent.agreed(kCamera);
  EXPECT_EQ(consent.decide(kCamera), Decision::kAllow);
  EXPECT_EQ(consent.decide(kMicrophone), Decision::kAsk);
  // Both devices also need the microphone, so the camera grant alone still asks.
  EXPECT_EQ(consent.decide(kBoth), Decision::kAsk);
  EXPECT_EQ(consent.decide({.own_page = false, .user_media = true, .video = true}), Decision::kDeny);

  consent.agreed(kMicrophone);
  // The two separate agreements now cover both devices together, with no further question.
  EXPECT_EQ(consent.decide(kBoth), Decision::kAllow);
}

TEST(MediaConsent, AgreeingToWhatIsRefusedGrantsNothing) {
  MediaConsent consent;
  consent.agreed({.own_page = false, .user_media = true, .audio = true, .video = true});
  // agreed() returns on kDeny before touching a flag, so the own page is still asked afterwards.
  EXPECT_EQ(consent.decide(kBoth), Decision::kAsk);
}

TEST(MediaConsent, TheQuestionNamesTheDevices) {
  EXPECT_EQ(MediaConsent::questionKey(kCamera), "app.window.allow_velmora_to_use_your_camera");
  EXPECT_EQ(MediaConsent::questionKey(kMicrophone), "app.window.allow_velmora_to_use_your_microphone");
  EXPECT_EQ(MediaConsent::questionKey(kBoth), "app.window.allow_velmora_to_use_your_camera_and_microphone");
}

}  // namespace
}  // namespace velmora::host
