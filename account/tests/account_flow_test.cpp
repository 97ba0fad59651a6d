// The account screens of real clients against real velmora-standin processes, driven over the bridge the way
// the page drives them: the code dialogs against the mailbox, a digital-ID card shown on one client and read
// from its picture on another, specialist cards, and the switch to an enterprise back end.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "auth/qr_code.h"
#include "client/client.h"
#include "client/tests/test_page.h"
#include "core/store/cipher_envelope.h"
#include "core/tests/core_test_support.h"
#include "standin/testing/standin_process.h"

namespace velmora::client {
namespace {

namespace json = boost::json;
using standin::testing::api;
using standin::testing::StandinProcess;
using test_page::isText;
using test_page::Page;
using test_page::readLive;

// One signed-in client of a demo user over its own data directory.
class DemoClient {
 public:
  // Signs the demo user in against the standin, seeds the store of a fresh temporary data
  // directory with the tokens and username, then starts the client and its page. It returns only
  // once the side menu shows a full name, so a test can act right away.
  DemoClient(const StandinProcess& standin, const core::BuildSettings& settings, const std::string& email,
             const std::string& username, json::object extra = {})
      : settings_(settings) {
    const auto tokens = test_page::signInByEmail(standin, email);
    // An empty backend address keeps the client on the main back end; the last enterprise test
    // reads back the same empty value after returning from an enterprise.
    json::object entries{{"stored_system_are_default_settings_applied", true},
                         {"stored_system_backend_ip", ""},
                         {"stored_account_access_token", tokens.at("access")},
                         {"stored_account_refresh_token", tokens.at("refresh")},
                         {"stored_account_enterprise_token", tokens.at("enterprise_token")},
                         {"stored_account_username", username}};
    // Entries from extra are written after the defaults, so a key present in both takes the value
    // from extra.
    for (const auto& [key, value] : extra) entries[key] = value;
    // The store is seeded before the Client is built, so the client starts already signed in and
    // does not run its own sign-in.
    test_page::seedStore(settings_, dir_.path(), entries);
    client_ = std::make_unique<Client>(settings_, ClientOptions{.data_dir = dir_.path()});
    page_ = std::make_unique<Page>(*client_);
    // Greets the client over the bridge first, as the page does, before any state is awaited.
    page_->call("app.hello");
    // The session's first steps (the account profile) are done once the side menu shows the name.
    page_->waitForState("SideMenu", [](const json::object& s) {
      const auto* header = s.if_contains("header");
      // Both at("full_name") and as_string() throw if the header lacks the member or carries it as
      // anything but a string.
      return header && header->is_object() && !header->as_object().at("full_name").as_string().empty();
    });
  }

  Page& page() { return *page_; }
  Client& client() { return *client_; }
  // Reads a key from the running client's store rather than from the seeded file, so it reflects
  // what the screens have changed since.
  json::value stored(const std::string& key) { return readLive(*client_, key); }
  // Navigates as the page would, with replace set to false.
  void open(const std::string& path) { page_->call("nav.go", {{"path", path}, {"replace", false}}); }

 private:
  // The declaration order matters: dir_ must exist before client_ is built over its path. Members
  // are destroyed in reverse order, so the page and the client go before the directory is removed.
  core::BuildSettings settings_;
  core::testing::TempDir dir_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<Page> page_;
};

// Each test gets its own standin process seeded with the demo data, and build settings pointed at
// that process's local port.
class AccountAgainstStandin : public ::testing::Test {
 protected:
  // standin_ is declared before settings_, so it is already running when settings_ asks for its
  // port. Swapping the two declarations would read the port of a process not yet constructed.
  AccountAgainstStandin()
      : standin_(standin::testing::StandinOptions{.seed = "demo"}),
        settings_(core::BuildSettings::compiled().withLocalPort(standin_.port())) {}

  // The requests the client sent so far, by method and exact API path.
  std::vector<json::object> sent(const StandinProcess& standin, const std::string& method, const std::string& path) {
    // Walks every request the given standin has recorded. The tests call clearRequests before the
    // step they count, so the result covers only that step.
    std::vector<json::object> out;
    for (const auto& r : standin.requests()) {
      const auto& o = r.as_object();
      // The path is passed through api() before comparing, so callers give the bare route, such as
      // /account/v1/info/edit/.
      if (isText(o.at("method"), method) && isText(o.at("path"), api(path))) out.push_back(o);
    }
    return out;
  }

  StandinProcess standin_;
  core::BuildSettings settings_;
};

bool isOk(const json::value& answer) {
  // Any answer that is not an object, or that lacks ok, counts as a failure, just as ok set to
  // false does.
  return answer.is_object() && answer.as_object().contains("ok") && answer.at("ok") == true;
}

// The dialog is open while code_dialog is an object; a null or missing member means it is closed.
bool hasDialog(const json::object& s) { return s.contains("code_dialog") && s.at("code_dialog").is_object(); }

bool applyShown(const json::object& s, const std::string& field) {
  const auto* fields = s.if_contains("fields");
  // Returns false if the state has no fields at all, but fields->at(field) throws when fields
  // exist and the named one is absent.
  return fields && fields->at(field).at("apply") == true;
}

// The rows of a keyed list as last reset.
json::array rowsOf(Page& page, const std::string& screen, const std::string& list,
                   const std::function<bool(const json::array&)>& match) {
  // Waits for a reset of the named list on the named screen whose items also satisfy match, and
  // returns those items. Events with other list operations never match.
  return page
      .waitFor([&](const json::object& e) {
        if (e.at("event") != "screen.list") return false;
        const auto& data = e.at("data").as_object();
        return isText(data.at("screen"), screen) && isText(data.at("list"), list) && isText(data.at("op"), "reset") &&
               match(data.at("items").as_array());
      })
      .at("data")
      .at("items")
      .as_array();
}

bool sawAlert(Page& page, const std::string& message) {
  // Looks through the page's recorded events for a ui.alert with exactly this message text.
  return page.seen([&](const json::object& e) {
    return e.at("event") == "ui.alert" && isText(e.at("data").at("message"), message);
  });
}

// The same message key is expected for a wrong code and for an expired one, so these tests cannot
// tell the two cases apart by message.
constexpr const char* kTokenInvalid = "accountsettings.accountsettings.token_is_invalid_or_expired";

// ---------------------------------------------------------------------------------------------------------
// The avatar

// A BMP of the given size: red on its left half, blue on its right (bottom-up rows of BGR, padded to 4).
std::string bmpOf(int width, int height) {
  // Each BMP row is padded up to a multiple of 4 bytes: width 200 gives 600 bytes with no padding,
  // and width 3 gives 9 bytes rounded up to 12.
  const int row = (width * 3 + 3) / 4 * 4;
  // 54 is the 14-byte file header plus the 40-byte info header. For 200 by 100 the file is 54 +
  // 600 × 100 = 60054 bytes.
  const int size = 54 + row * height;
  std::string out(static_cast<std::size_t>(size), '\0');
  // Writes value little-endian into the bytes starting at offset at, as BMP header fields and
  // pixel triples require.
  auto put = [&out](int at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[static_cast<std::size_t>(at + i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, static_cast<std::uint32_t>(size), 4);
  // Pixel data starts right after both headers, at byte 54.
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  // A positive height marks bottom-up row order.
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  // One plane and 24 bits per pixel; compression and the remaining header fields stay zero from
  // the initial fill.
  put(28, 24, 2);
  for (int y = 0; y < height; ++y) {
    // Pixels with x below width / 2 get one colour value and the rest get the other, so a crop
    // from x 100 of a 200-wide picture keeps only the second one.
    for (int x = 0; x < width; ++x) put(54 + y * row + x * 3, x < width / 2 ? 0x0000ff : 0xff0000, 3);
  }
  return out;
}

std::string base64Text(const std::string& bytes) {
  // Reinterprets the string's bytes as unsigned so binary content reaches the encoder unchanged.
  return core::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The width and height a baseline or progressive JPEG declares.
std::pair<int, int> jpegSize(const std::string& jpeg) {
  // Starts after the 2-byte start-of-image marker and walks from segment to segment. The condition
  // at + 9 < size makes sure bytes at through at + 8 exist before any of them is read.
  for (std::size_t at = 2; at + 9 < jpeg.size();) {
    // A byte that is not a marker prefix ends the search with {0, 0}, as does running off the end
    // without finding a frame header.
    if (static_cast<unsigned char>(jpeg[at]) != 0xff) return {0, 0};
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    const int length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
    // 0xc0 and 0xc2 are the baseline and progressive start-of-frame markers. Height sits
    // big-endian at offsets 5–6 and width at 7–8, and the pair is returned width first.
    if (marker == 0xc0 || marker == 0xc2) {
      const auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(jpeg[at + i])); };
      return {(byte(7) << 8) | byte(8), (byte(5) << 8) | byte(6)};
    }
    // A segment's length counts its own two length bytes but not the two marker bytes, hence 2 +
    // length to reach the next marker.
    at += 2 + static_cast<std::size_t>(length);
  }
  return {0, 0};
}

TEST_F(AccountAgainstStandin, AnAvatarIsCutToTheEditorsFrameAndWrittenAtTheAvatarWidth) {
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee");
  auto& page = ann.page();
  ann.open("/account/settings");
  page.waitForState("AccountSettings", [](const json::object& s) { return s.at("loaded") == true; });

  // Something that only says it is a picture is refused with a message, and nothing waits to be applied.
  const auto garbage = page.act("AccountSettings", "avatar_pick",
                                {{"name", "me.png"}, {"type", "image/png"}, {"data", base64Text("not a picture")}});
  // Bytes that are not an image make the pick answer with ok false rather than leaving ok out, and
  // raise the unreadable-picture toast.
  EXPECT_EQ(garbage.at("ok"), false);
  EXPECT_TRUE(page.sawToast("accountsettings.accountsettings.this_picture_cannot_be_read"));

  // The right half of a 200 × 100 picture, as the editor framed it.
  const auto bmp = bmpOf(200, 100);
  // The crop is given in source pixels: x 100 and width 100 of a 200-wide picture select exactly
  // its right half, a 100 by 100 square.
  const auto picked = page.act(
      "AccountSettings", "avatar_pick",
      {{"name", "me.bmp"}, {"type", "image/bmp"}, {"data", base64Text(bmp)},
       {"crop", {{"x", 100}, {"y", 0}, {"width", 100}, {"height", 100}}}});
  EXPECT_EQ(picked.at("ok"), true);
  // The preview reaches the state after the pick has answered, so the test waits for a string
  // preview instead of reading it from the answer.
  const auto avatar = page.waitForState("AccountSettings", [](const json::object& s) {
                            const auto* shown = s.if_contains("avatar");
                            return shown && shown->is_object() && shown->as_object().at("preview").is_string();
                          }).at("avatar");
  const std::string preview(avatar.at("preview").as_string());
  const std::string prefix = "data:image/jpeg;base64,";
  ASSERT_TRUE(preview.starts_with(prefix)) << preview.substr(0, 40);
  // The 100 by 100 crop comes back as a 400 by 400 JPEG, so the client scales the crop to a fixed
  // output size rather than keeping its source size.
  EXPECT_EQ(jpegSize(core::base64Decode(preview.substr(prefix.size()))), std::pair(400, 400));
  EXPECT_EQ(avatar.at("apply"), true);

  // Apply answers before the stored value changes, so the stored avatar is polled below.
  EXPECT_TRUE(isOk(page.act("AccountSettings", "apply", {{"field", "avatar"}})));
  const auto stored = [&ann] { return ann.stored("stored_account_avatar"); };
  // Polls up to 100 times at 100 ms, about ten seconds, for a stored string ending in .jpg. The
  // loop ends either way, and the assertions after it report a timeout.
  for (int i = 0; i < 100 && !(stored().is_string() && stored().as_string().ends_with(".jpg")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(stored().is_string());
  EXPECT_TRUE(stored().as_string().ends_with(".jpg")) << stored();
}

// ---------------------------------------------------------------------------------------------------------
// Code dialogs

TEST_F(AccountAgainstStandin, MainEmailChangesOnlyOnceItsCodeIsConfirmed) {
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee");
  auto& page = ann.page();
  ann.open("/account/settings");
  page.waitForState("AccountSettings", [](const json::object& s) { return s.at("loaded") == true; });
  const std::string address = "ann.new@velmora.test";
  // Typing an address stores nothing by itself. The wait makes sure Apply is offered before it is
  // pressed.
  page.act("AccountSettings", "input", {{"field", "main_email"}, {"value", address}});
  page.waitForState("AccountSettings", [](const json::object& s) { return applyShown(s, "main_email"); });
  EXPECT_TRUE(isOk(page.act("AccountSettings", "apply", {{"field", "main_email"}})));
  page.waitForState("AccountSettings", hasDialog);

  // A wrong code: the error, nothing stored, Apply still offered.
  const std::string code = standin_.latestCode(address);
  // Picks a six-character code that differs from the real one, whatever latestCode returned.
  page.act("AccountSettings", "code_input", {{"value", code == "AAAAAA" ? "BBBBBB" : "AAAAAA"}});
  EXPECT_FALSE(isOk(page.act("AccountSettings", "code_verify")));
  // The alert comes after code_verify answers, so eventually waits for it; the same check is then
  // repeated as an expectation, so a timeout is reported as a failure.
  test_page::eventually([&] { return sawAlert(page, kTokenInvalid); });
  EXPECT_TRUE(sawAlert(page, kTokenInvalid));
  EXPECT_EQ(ann.stored("stored_account_main_email"), "ann@velmora.test");
  // After the failed attempt the dialog is still open and the field still offers Apply.
  EXPECT_TRUE(applyShown(page.waitForState("AccountSettings", hasDialog), "main_email"));

  // The right code once it has expired: the same error.
  page.forget();
  // Moves the standin's clock far enough forward that the earlier code has expired, so the right
  // code must now be refused with the same alert.
  standin_.advanceClock(601);
  page.act("AccountSettings", "code_input", {{"value", code}});
  EXPECT_FALSE(isOk(page.act("AccountSettings", "code_verify")));
  test_page::eventually([&] { return sawAlert(page, kTokenInvalid); });
  EXPECT_TRUE(sawAlert(page, kTokenInvalid));
  EXPECT_EQ(ann.stored("stored_account_main_email"), "ann@velmora.test");

  // A new code, confirmed: stored and the initial value, so Apply disappears.
  page.act("AccountSettings", "code_cancel");
  // Cancelling closes the dialog; applying again sends a new code, and latestCode then returns
  // that new one.
  EXPECT_TRUE(isOk(page.act("AccountSettings", "apply", {{"field", "main_email"}})));
  page.act("AccountSettings", "code_input", {{"value", standin_.latestCode(address)}});
  EXPECT_TRUE(isOk(page.act("AccountSettings", "code_verify")));
  // Once verified, the address is the stored main email and becomes the field's initial value,
  // which is what removes the Apply offer.
  EXPECT_EQ(ann.stored("stored_account_main_email"), json::string(address));
  page.waitForState("AccountSettings", [](const json::object& s) {
    return !hasDialog(s) && !applyShown(s, "main_email");
  });
}

TEST_F(AccountAgainstStandin, ExtraContactPointsAreConfirmedByCodeAndDeletedWithConfirmationWhenVerified) {
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee");
  auto& page = ann.page();
  ann.open("/account/settings");
  page.waitForState("AccountSettings", [](const json::object& s) { return s.at("loaded") == true; });

  // An extra e-mail address: added unverified, confirmed through the dialog (the code typed in lower case).
  const std::string work = "ann.work@velmora.test";
  // Extra addresses use the new_email field, separate from main_email; applying adds a row at
  // once, with verified false.
  page.act("AccountSettings", "input", {{"field", "new_email"}, {"value", work}});
  EXPECT_TRUE(isOk(page.act("AccountSettings", "apply", {{"field", "new_email"}})));
  rowsOf(page, "AccountSettings", "emails", [&](const json::array& rows) {
    return rows.size() == 1 && rows[0].at("verified") == false;
  });
  std::string code = standin_.latestCode(work);
  // The code is typed in lower case, while the dialog's value below must equal latestCode's form,
  // so the dialog brings the case of its input in line.
  for (char& c : code) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  page.waitForState("AccountSettings", hasDialog);  // the code is typed into the open dialog
  page.act("AccountSettings", "code_input", {{"value", code}});
  // Waits for the typed value to show in the dialog's state before it is compared, since the state
  // update follows the action.
  const auto typed = page.waitForState("AccountSettings", [](const json::object& s) {
    return hasDialog(s) && !s.at("code_dialog").at("value").as_string().empty();
  });
  EXPECT_TRUE(isText(typed.at("code_dialog").at("value"), standin_.latestCode(work)));
  EXPECT_TRUE(isOk(page.act("AccountSettings", "code_verify")));
  rowsOf(page, "AccountSettings", "emails", [](const json::array& rows) {
    return rows.size() == 1 && rows[0].at("verified") == true;
  });
  // The stored list mirrors the row, with its flag named is_verified.
  EXPECT_EQ(ann.stored("stored_account_extra_emails").at(0).at("is_verified"), true);

  // Deleting a verified address asks first.
  const auto asked = page.act("AccountSettings", "delete_extra", {{"kind", "email"}, {"value", work}});
  // For a verified entry, delete_extra does not delete: its answer has asked set to true, and the
  // deletion waits for delete_extra_confirmed.
  EXPECT_EQ(asked.at("asked"), true);
  EXPECT_TRUE(isOk(page.act("AccountSettings", "delete_extra_confirmed")));
  rowsOf(page, "AccountSettings", "emails", [](const json::array& rows) { return rows.empty(); });
  EXPECT_EQ(ann.stored("stored_account_extra_emails"), json::array{});

  // An extra phone: the dialog is left, then "Verify" sends a new code first.
  const std::string phone = "+34612345099";
  page.act("AccountSettings", "input", {{"field", "new_phone"}, {"value", phone}});
  EXPECT_TRUE(isOk(page.act("AccountSettings", "apply", {{"field", "new_phone"}})));
  // The code from the first Apply is kept before the dialog is left, so it can be tried again
  // after a second code has been sent.
  const std::string first_code = standin_.latestCode(phone);
  page.act("AccountSettings", "code_cancel");
  EXPECT_TRUE(isOk(page.act("AccountSettings", "verify_extra", {{"kind", "phone"}, {"value", phone}})));
  const std::string second_code = standin_.latestCode(phone);
  page.act("AccountSettings", "code_input", {{"value", first_code}});
  // The standin may hand out the same code twice; only when the two codes differ must the first
  // one fail.
  if (first_code != second_code) {
    EXPECT_FALSE(isOk(page.act("AccountSettings", "code_verify")));
  }
  page.act("AccountSettings", "code_input", {{"value", second_code}});
  EXPECT_TRUE(isOk(page.act("AccountSettings", "code_verify")));
  rowsOf(page, "AccountSettings", "phones", [](const json::array& rows) {
    return rows.size() == 1 && rows[0].at("verified") == true;
  });

  // An unverified one goes at once.
  page.act("AccountSettings", "input", {{"field", "new_phone"}, {"value", "+34612345098"}});
  EXPECT_TRUE(isOk(page.act("AccountSettings", "apply", {{"field", "new_phone"}})));
  page.act("AccountSettings", "code_cancel");
  // An unverified entry is deleted by delete_extra itself, so its answer is ok and carries no
  // asked member.
  const auto deleted = page.act("AccountSettings", "delete_extra", {{"kind", "phone"}, {"value", "+34612345098"}});
  EXPECT_TRUE(isOk(deleted));
  EXPECT_FALSE(deleted.as_object().contains("asked"));
  rowsOf(page, "AccountSettings", "phones", [](const json::array& rows) { return rows.size() == 1; });
  // Asks the standin directly, with an access token from a fresh sign-in, so that the server and
  // not only the client's list is seen to hold just the verified phone.
  const auto server = standin_.request("GET", api("/account/v1/extra-phones/"), nullptr,
                                       std::string(test_page::signInByEmail(standin_, "ann@velmora.test")
                                                       .at("access")
                                                       .as_string()));
  ASSERT_EQ(server.json.as_array().size(), 1u);
  EXPECT_EQ(server.json.at(0).at("phone"), json::string(phone));
}

TEST_F(AccountAgainstStandin, ProfileApplySendsAllSixMembersAndPrivacyRestarts) {
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee");
  auto& page = ann.page();
  ann.open("/account/settings");
  const auto shown =
      page.waitForState("AccountSettings", [](const json::object& s) { return s.at("loaded") == true; });
  // The avatar URL shown on the screen is a local /media/ path, not an address on the back end.
  EXPECT_TRUE(shown.at("avatar").at("url").as_string().starts_with("/media/")) << shown.at("avatar");
  // Cleared so that sent() below counts only the PATCH caused by this Apply.
  standin_.clearRequests();
  page.act("AccountSettings", "input", {{"field", "last_name"}, {"value", "Lee-Smith"}});
  EXPECT_TRUE(isOk(page.act("AccountSettings", "apply", {{"field", "last_name"}})));
  const auto edits = sent(standin_, "PATCH", "/account/v1/info/edit/");
  ASSERT_EQ(edits.size(), 1u);
  const auto body = json::parse(edits[0].at("body").as_string()).as_object();
  // Although only last_name changed, the body carries all six profile members, so unchanged ones
  // such as first_name are sent at their current values.
  for (const char* member : {"avatar", "timezone", "week_start", "first_name", "last_name", "third_name"}) {
    EXPECT_TRUE(body.contains(member)) << member;
  }
  EXPECT_EQ(body.at("first_name"), "Ann");
  EXPECT_EQ(body.at("last_name"), "Lee-Smith");
  EXPECT_EQ(ann.stored("stored_account_last_name"), "Lee-Smith");

  // A privacy switch sends both switches and restarts at the profile.
  ann.open("/account");
  const auto profile = page.waitForState("Account", [](const json::object& s) { return s.at("loaded") == true; });
  EXPECT_TRUE(profile.at("profile").at("avatar").as_string().starts_with("/media/")) << profile.at("profile");
  // No picture on the profile screen is published from a remote address; each one goes through the
  // client's cache.
  const auto pictures = test_page::publishedPictures(page);
  EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
  standin_.clearRequests();
  // Toggling a single switch sends a PATCH and restarts the run, which lands back on /account.
  EXPECT_TRUE(isOk(page.act("Account", "toggle", {{"name", "is_allowed_direct_chats"}})));
  EXPECT_EQ(page.waitForRestart(), "/account");
  const auto toggles = sent(standin_, "PATCH", "/account/v1/info/edit/");
  ASSERT_EQ(toggles.size(), 1u);
  // is_public_account is sent at its current value, true, together with is_allowed_direct_chats,
  // which is true after the toggle.
  EXPECT_EQ(json::parse(toggles[0].at("body").as_string()),
            (json::object{{"is_public_account", true}, {"is_allowed_direct_chats", true}}));
}

TEST_F(AccountAgainstStandin, SpecialistEntryNeedsADigitalId) {
  // Carla's digital ID still waits for review.
  DemoClient carla(standin_, settings_, "carla@velmora.test", "carla_diaz");
  auto& page = carla.page();
  carla.open("/account");
  page.waitForState("Account", [](const json::object& s) { return s.at("loaded") == true; });
  // The specialist entry is refused with a toast and no navigation, while another entry on the
  // same screen still opens its page.
  page.act("Account", "entry", {{"key", "specialist_card"}});
  test_page::eventually(
      [&] { return page.sawToast("account.account.a_digital_id_is_required_before_you_can_become_a_specialist"); });
  EXPECT_TRUE(page.sawToast("account.account.a_digital_id_is_required_before_you_can_become_a_specialist"));
  EXPECT_EQ(page.paths().back(), "/account");
  page.act("Account", "entry", {{"key", "session_management"}});
  page.waitForPath("/account/session-management");
}

// ---------------------------------------------------------------------------------------------------------
// Digital-ID card round trip

// The picture of a QR code as the view draws it: the published module path, `scale` pixels per module, the
// logo covering the centre.
auth::LumaFrame pictureOf(const json::object& qr, int side) {
  // The drawing has size modules per side, and scale is the whole number of pixels per module, so
  // any remainder of side stays white at the right and bottom. For example, 29 modules in 720
  // pixels give scale 24 and 696 drawn pixels.
  const int modules = qr.at("size").to_number<int>();
  const int scale = side / modules;
  // Starts from an all-white luminance frame, side by side, one byte per pixel.
  auth::LumaFrame frame{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side, 255)};
  const std::string path(qr.at("path").as_string());
  std::size_t at = 0;
  // Each M in the path starts a run "M x y h w": w dark modules from module (x, y) along row y.
  // Parsing stops at the first M whose text does not match this form.
  while ((at = path.find('M', at)) != std::string::npos) {
    int x = 0, y = 0, w = 0;
    if (std::sscanf(path.c_str() + at, "M%d %dh%d", &x, &y, &w) != 3) break;
    for (int dy = 0; dy < scale; ++dy) {
      // Each module row covers scale pixel rows, and each run is stretched horizontally by the
      // same factor.
      auto* row = frame.pixels.data() + static_cast<std::size_t>(y * scale + dy) * side;
      std::fill_n(row + x * scale, w * scale, std::uint8_t{0});
    }
    // Steps past the current M so the next find starts after it.
    ++at;
  }
  // The logo square is 18 percent of the drawn width and is centred on the drawn area rather than
  // on the whole frame. With 696 drawn pixels it is 125 wide and starts at 285.
  const int logo = modules * scale * 18 / 100;
  const int from = (modules * scale - logo) / 2;
  for (int y = from; y < from + logo; ++y) {
    // The logo is filled with grey 200, neither white nor black, over the centre modules, which
    // the reader must recover without seeing them.
    std::fill_n(frame.pixels.data() + static_cast<std::size_t>(y) * side + from, logo, std::uint8_t{200});
  }
  return frame;
}

std::string base64Of(const auth::LumaFrame& frame) {
  // Only the pixel bytes are encoded; width and height travel as separate members of the frame
  // action.
  return core::base64Encode(std::span<const std::uint8_t>(frame.pixels.data(), frame.pixels.size()));
}

TEST_F(AccountAgainstStandin, DigitalIdCardShownOnOneClientIsReadFromItsPictureOnAnother) {
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee");
  ann.open("/account/digital-id");
  const auto card = ann.page()
                        .waitForState("DigitalID", [](const json::object& s) { return s.at("card").is_object(); })
                        .at("card")
                        .as_object();
  EXPECT_EQ(card.at("first_name"), "Ann");
  const auto& qr = card.at("qr").as_object();
  // The card's QR text must start with a fixed prefix; the foreign code pasted later shares that
  // prefix so that it looks like a card.
  EXPECT_TRUE(std::string(qr.at("text").as_string()).starts_with("U2FsdGVkX1"));
  EXPECT_EQ(ann.stored("stored_account_has_digital_id"), true);
  EXPECT_EQ(ann.stored("stored_account_real_first_name"), "Ann");

  // Bob is a second client, with its own data directory, against the same standin.
  DemoClient bob(standin_, settings_, "bob@velmora.test", "bob_stone");
  auto& page = bob.page();
  bob.open("/scan-qr");
  page.waitForState("ScanQR", [](const json::object& s) { return s.at("scanning") == true; });
  // A picture file without a code says so; a camera frame without one just waits for the next.
  const auth::LumaFrame blank{64, 48, std::vector<std::uint8_t>(64 * 48, 255)};
  // A white 64 by 48 frame contains no code at all.
  const json::object blank_frame{{"width", blank.width}, {"height", blank.height}, {"data", base64Of(blank)}};
  // True once any recorded screen.state event has carried a string picture_error.
  const auto picture_error_shown = [&page] {
    return page.seen([](const json::object& e) {
      if (e.at("event") != "screen.state") return false;
      const auto* error = e.at("data").at("state").as_object().if_contains("picture_error");
      return error && error->is_string();
    });
  };
  // Without the picture flag a frame is handled as a camera frame: nothing is found and no error
  // is shown.
  EXPECT_EQ(page.act("ScanQR", "frame", blank_frame).at("found"), false);
  EXPECT_FALSE(picture_error_shown());
  // A file the page could not open as a picture says so, as does a picture without a code.
  page.act("ScanQR", "picture_unreadable");
  // The error is awaited in the state because it follows the action rather than arriving in its
  // answer.
  page.waitForState("ScanQR", [](const json::object& s) { return s.at("picture_error").is_string(); });
  auto blank_picture = blank_frame;
  // With picture set, the same blank frame counts as a picture file, and the missing code shows
  // the no-code error.
  blank_picture["picture"] = true;
  page.forget();
  EXPECT_EQ(page.act("ScanQR", "frame", blank_picture).at("found"), false);
  EXPECT_EQ(page.waitForState("ScanQR", [](const json::object& s) { return s.at("picture_error").is_string(); })
                .at("picture_error"),
            "scanqr.scanqr.no_qr_code_was_found_in_this_picture");

  // The card's picture, opened from a file: read, and the error is gone.
  const auto picture = pictureOf(qr, 720);
  // The card's QR, drawn at 720 pixels from its published path and with the logo, is sent as a
  // picture file.
  page.forget();
  const auto found = page.act(
      "ScanQR", "frame",
      {{"width", picture.width}, {"height", picture.height}, {"data", base64Of(picture)}, {"picture", true}});
  EXPECT_EQ(found.at("found"), true);
  // A successful read sets the earlier picture error back to null.
  page.waitForState("ScanQR", [](const json::object& s) { return s.at("picture_error").is_null(); });
  const auto result = page.waitForState("ScanQR", [](const json::object& s) { return s.at("card").is_object(); })
                          .at("card")
                          .as_object();
  // The scanned card joins first and last name, and shows the username with a leading @.
  EXPECT_EQ(result.at("name"), "Ann Lee");
  EXPECT_EQ(result.at("username"), "@ann_lee");
  // The scanned user's picture, like the digital-ID screen's, comes through the client's cache.
  EXPECT_TRUE(result.at("photo").as_string().starts_with("/media/")) << result.at("photo");
  const auto pictures = test_page::publishedPictures(ann.page());
  EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
  std::vector<std::string> actions;
  for (const auto& button : result.at("buttons").as_array()) actions.emplace_back(button.at("action").as_string());
  // Another user's card offers exactly these four actions, in this order.
  EXPECT_EQ(actions, (std::vector<std::string>{"start_direct_chat", "add_to_contacts", "view_details", "card_close"}));

  EXPECT_TRUE(isOk(page.act("ScanQR", "start_direct_chat")));
  const auto opened = page.waitFor([](const json::object& e) {
    return e.at("event") == "nav.changed" && isText(e.at("data").at("name"), "Chat");
  });
  // Starting a direct chat navigates to the Chat screen, at a path under /chats/chat/.
  EXPECT_TRUE(std::string(opened.at("data").at("path").as_string()).starts_with("/chats/chat/"));

  // A foreign code that only looks like a card: logged, and the scanner starts over.
  bob.open("/scan-qr");
  page.forget();
  // The pasted text carries the card prefix but is not a card: the paste still answers ok, the
  // scanner goes back to scanning, and no card is ever shown.
  EXPECT_EQ(page.act("ScanQR", "paste", {{"text", "U2FsdGVkX19ub3QgYSBjYXJkIGF0IGFsbA=="}}).at("ok"), true);
  page.waitForState("ScanQR", [](const json::object& s) { return s.at("scanning") == true; });
  EXPECT_FALSE(page.seen([](const json::object& e) {
    return e.at("event") == "screen.state" && e.at("data").at("state").as_object().contains("card") &&
           e.at("data").at("state").at("card").is_object();
  }));

  // Ann's own card offers "Start direct chat", which does nothing.
  ann.open("/scan-qr");
  ann.page().waitForState("ScanQR", [](const json::object& s) { return s.at("scanning") == true; });
  ann.page().act("ScanQR", "paste", {{"text", qr.at("text")}});
  ann.page().waitForState("ScanQR", [](const json::object& s) { return s.at("card").is_object(); });
  // For one's own card the same action answers not ok, and the path stays on /scan-qr.
  EXPECT_FALSE(isOk(ann.page().act("ScanQR", "start_direct_chat")));
  EXPECT_EQ(ann.page().paths().back(), "/scan-qr");
}

// ---------------------------------------------------------------------------------------------------------
// Specialists

TEST_F(AccountAgainstStandin, SpecialistCardIsAppliedForReviewedAndListedByCategory) {
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee");
  auto& page = ann.page();
  ann.open("/account/specialist/create");
  // The form is ready once the person is an object in the state.
  page.waitForState("CreateSpecialist", [](const json::object& s) { return s.at("person").is_object(); });
  page.act("CreateSpecialist", "picker_open");
  page.waitForState("CreateSpecialist", [](const json::object& s) {
    return s.at("picker").is_object() && !s.at("picker").at("rows").as_array().empty();
  });
  // Adds the category named Design from the open picker.
  page.act("CreateSpecialist", "add", {{"name", "Design"}});
  page.act("CreateSpecialist", "input", {{"field", "description"}, {"value", "Posters and books"}});
  // With a category and a description but no city, the form does not allow Apply; city and country
  // together make can_apply true.
  EXPECT_EQ(page.waitForState("CreateSpecialist", [](const json::object& s) {
                  return s.at("form").at("categories").as_array().size() == 1;
                }).at("form").at("can_apply"),
            false);  // no city yet
  page.act("CreateSpecialist", "input", {{"field", "city"}, {"value", "Madrid"}});
  page.act("CreateSpecialist", "input", {{"field", "country"}, {"value", "Spain"}});
  page.waitForState("CreateSpecialist", [](const json::object& s) { return s.at("form").at("can_apply") == true; });
  EXPECT_TRUE(isOk(page.act("CreateSpecialist", "apply")));
  page.waitForState("CreateSpecialist", [](const json::object& s) { return s.at("waiting").is_object(); });
  // After applying, the account is stored as a specialist but not as approved, and the screen
  // shows the waiting card.
  EXPECT_EQ(ann.stored("stored_account_is_specialist"), true);
  EXPECT_EQ(ann.stored("stored_account_is_specialist_approved"), false);

  // The standin's control route sets Ann's specialist status directly; after status 2 the
  // specialist card is expected to show as rejected.
  standin_.control("POST", "/__standin/control/specialist", json::object{{"username", "ann_lee"}, {"status", 2}});
  ann.open("/account/specialist");
  const auto rejected = page.waitForState("Specialist", [](const json::object& s) {
    return s.at("card").is_object() && s.at("card").at("rejected") == true;
  });
  EXPECT_EQ(rejected.at("card").at("status"), "specialist.specialist.rejected");
  // The location joins city and country with a comma.
  EXPECT_EQ(rejected.at("card").at("location"), "Madrid, Spain");

  // Status 1 is set before the directory is opened, where two designers are expected.
  standin_.control("POST", "/__standin/control/specialist", json::object{{"username", "ann_lee"}, {"status", 1}});
  // The directory: a slug names its category; bob and ann are designers, and hiding bob takes him out.
  ann.open("/marketplace/specialists/design");
  // The slug design resolves to the title Design. Title is absent from the state until it is
  // resolved, hence contains.
  EXPECT_EQ(page.waitForState("Specialists", [](const json::object& s) { return s.contains("title"); }).at("title"),
            "Design");
  rowsOf(page, "Specialists", "rows", [](const json::array& rows) { return rows.size() == 2; });
  // Removing a specialist from the directory hides him, and he then appears on the
  // hidden-specialists list.
  EXPECT_TRUE(isOk(page.act("Specialists", "remove", {{"username", "bob_stone"}})));
  ann.open("/account/hidden-specialists");
  const auto hidden = rowsOf(page, "HiddenSpecialists", "rows", [](const json::array& rows) { return !rows.empty(); });
  EXPECT_EQ(hidden[0].at("username"), "bob_stone");
  // A slug with hyphens resolves to a title with spaces and capitals, here IT and Development.
  ann.open("/marketplace/specialists/it-and-development");
  EXPECT_EQ(page.waitForState("Specialists", [](const json::object& s) {
                  return isText(s.at("title"), "IT and Development");
                }).at("title"),
            "IT and Development");
  // The cards' and the rows' photos (the default one where a card has none) are the client's cached copies.
  const auto pictures = test_page::publishedPictures(page);
  EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
  // At least one cached picture must be published, so the empty remote list cannot pass just
  // because the screen shows nothing.
  EXPECT_FALSE(pictures.cached.empty());
}

// ---------------------------------------------------------------------------------------------------------
// Enterprise back ends

TEST_F(AccountAgainstStandin, SwitchingToAnEnterpriseDropsExactlyTheContentCachesAndUsesItsBackEnd) {
  // A second standin is set up as an enterprise of the main one, passing the main back end's base
  // URL.
  StandinProcess enterprise(standin::testing::StandinOptions{.enterprise_of = standin_.baseUrl()});
  // Ann's enterprise runs on the second back end.
  const auto tokens = test_page::signInByEmail(standin_, "ann@velmora.test");
  // Creates the enterprise on the main back end, with the second process as its host, using Ann's
  // access token.
  const auto created = standin_.request("POST", api("/enterprise/v1/create/"),
                                        json::object{{"enterprise_name", "Second Corp"},
                                                     {"enterprise_host", enterprise.baseUrl()},
                                                     {"contact_email", "it@second.test"}},
                                        std::string(tokens.at("access").as_string()));
  ASSERT_EQ(created.status, 201) << created.body;
  // The new enterprise id is turned into text to match the row keys, which are compared with
  // isText below.
  const std::string id = std::to_string(created.json.at("enterprise_id").as_int64());

  // Content groups whose stored data must be dropped when the back end changes.
  const char* dropped[] = {"attachments", "bookmarks", "calls",  "chats",        "files",
                           "timeline",    "blogs",     "events", "notifications"};
  // The "api" group is the server choice, which every run makes again for itself.
  const char* kept[] = {"contacts", "settings", "account"};
  json::object markers;
  // Each group gets a stored_<group>_marker key that holds the group's name, seeded through extra,
  // so the switch's effect on each group can be read back.
  for (const char* word : dropped) markers[std::string("stored_") + word + "_marker"] = word;
  for (const char* word : kept) markers[std::string("stored_") + word + "_marker"] = word;
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee", markers);
  auto& page = ann.page();

  ann.open("/account/enterprise");
  // Beside the demo's own enterprise of Ann.
  rowsOf(page, "Enterprise", "rows", [&](const json::array& rows) {
    // Waits until the new enterprise is listed as not active, beside the others.
    return std::any_of(rows.begin(), rows.end(),
                       [&](const json::value& r) { return isText(r.at("key"), id) && r.at("active") == false; });
  });
  EXPECT_EQ(ann.stored("stored_account_is_enterprise"), true);
  // Opening the enterprise's menu chooses what switch will act on.
  page.act("Enterprise", "menu", {{"id", id}});
  // Cleared before the switch so the checks against the second back end count only requests of the
  // new run.
  enterprise.clearRequests();
  page.forget();
  EXPECT_TRUE(isOk(page.act("Enterprise", "switch")));
  // The switch restarts the run and returns to /account/enterprise.
  EXPECT_EQ(page.waitForRestart(), "/account/enterprise");

  // The stored back-end address becomes the enterprise's base URL.
  EXPECT_EQ(ann.stored("stored_system_backend_ip"), json::string(enterprise.baseUrl()));
  for (const char* word : dropped) {
    // Dropped groups read back as null, while kept groups still hold their marker.
    EXPECT_TRUE(ann.stored(std::string("stored_") + word + "_marker").is_null()) << word;
  }
  for (const char* word : kept) EXPECT_EQ(ann.stored(std::string("stored_") + word + "_marker"), word) << word;

  // The new run talks to the second back end, which knows ann through the main back end's word.
  ann.open("/account/enterprise");  // as the view does with the path the greeting names
  page.waitForState("Enterprise", [](const json::object& s) { return s.at("loaded") == true; });
  // After the restart, both the enterprise list and the account info are fetched from the second
  // back end.
  EXPECT_FALSE(sent(enterprise, "GET", "/enterprise/v1/list/").empty());
  EXPECT_FALSE(sent(enterprise, "GET", "/account/v1/info/").empty());

  // The test screen's empty input returns to the main back end.
  ann.open("/account/enterprise/test");
  // The test screen starts with the current back-end address as its value.
  page.waitForState("EnterpriseTest", [&](const json::object& s) { return isText(s.at("value"), enterprise.baseUrl()); });
  page.act("EnterpriseTest", "input", {{"value", ""}});
  page.forget();
  EXPECT_TRUE(isOk(page.act("EnterpriseTest", "apply")));
  page.waitForRestart();
  // Applying an empty value restarts the run and stores an empty address, which means the main
  // back end.
  EXPECT_EQ(ann.stored("stored_system_backend_ip"), "");
}

TEST_F(AccountAgainstStandin, EnterpriseMenusFollowRightsAndJoinRequestsAreAnswered) {
  const auto ann_tokens = test_page::signInByEmail(standin_, "ann@velmora.test");
  const auto created = standin_.request("POST", api("/enterprise/v1/create/"),
                                        json::object{{"enterprise_name", "Ann Works"},
                                                     {"enterprise_host", "https://works.example.com"},
                                                     {"contact_email", "it@works.example.com"}},
                                        std::string(ann_tokens.at("access").as_string()));
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string id = std::to_string(created.json.at("enterprise_id").as_int64());

  // Dmitri finds it and asks to join.
  DemoClient dmitri(standin_, settings_, "dmitri@velmora.test", "dmitri");
  auto& page = dmitri.page();
  dmitri.open("/account/enterprise/search");
  // The search screen is ready once term exists in its state.
  page.waitForState("EnterpriseSearch", [](const json::object& s) { return s.contains("term"); });
  page.act("EnterpriseSearch", "input", {{"value", "works"}});
  // Searching for works finds exactly the one enterprise created above.
  rowsOf(page, "EnterpriseSearch", "rows", [&](const json::array& rows) {
    return rows.size() == 1 && isText(rows[0].at("key"), id);
  });
  page.act("EnterpriseSearch", "menu", {{"id", id}});
  EXPECT_TRUE(isOk(page.act("EnterpriseSearch", "request_join")));
  // After request_join the row is marked as requested.
  rowsOf(page, "EnterpriseSearch", "rows", [](const json::array& rows) {
    return rows.size() == 1 && rows[0].at("requested") == true;
  });

  // Ann accepts; dmitri, a plain participant, sees neither edit, delete nor participants.
  const auto requests = standin_.request("GET", api("/enterprise/v1/request/" + id + "/list/"), nullptr,
                                         std::string(ann_tokens.at("access").as_string()));
  // Checked directly against the standin with Ann's token: the enterprise has exactly one pending
  // request.
  ASSERT_EQ(requests.json.as_array().size(), 1u);
  DemoClient ann(standin_, settings_, "ann@velmora.test", "ann_lee");
  ann.open("/account/enterprise/" + id + "/requests");
  const auto rows = rowsOf(ann.page(), "EnterpriseRequests", "rows", [](const json::array& r) { return r.size() == 1; });
  // The request row's key selects it through the menu; accept then empties the list.
  ann.page().act("EnterpriseRequests", "menu", {{"id", rows[0].at("key")}});
  EXPECT_TRUE(isOk(ann.page().act("EnterpriseRequests", "accept")));
  rowsOf(ann.page(), "EnterpriseRequests", "rows", [](const json::array& r) { return r.empty(); });

  dmitri.open("/account/enterprise");
  // Dmitri is now a participant in exactly one enterprise.
  rowsOf(page, "Enterprise", "rows", [](const json::array& r) { return r.size() == 1; });
  page.forget();
  page.act("Enterprise", "menu", {{"id", id}});
  const auto sheet = page.waitFor([](const json::object& e) { return e.at("event") == "ui.sheet"; });
  std::vector<std::string> actions;
  for (const auto& button : sheet.at("data").at("buttons").as_array()) {
    actions.emplace_back(button.at("action").as_string());
  }
  // A plain participant's sheet offers switch, details and one button with an empty action, and
  // nothing for edit, delete or participants.
  EXPECT_EQ(actions, (std::vector<std::string>{"switch", "details", ""}));
  // Edit is not offered to this participant, so acting on it throws.
  EXPECT_THROW(page.act("Enterprise", "edit"), std::runtime_error);

  // The enterprises' and the people's pictures on both clients come through the clients' caches.
  for (auto* shown : {&page, &ann.page()}) {
    // Checks both clients: no published picture comes from a remote address.
    const auto pictures = test_page::publishedPictures(*shown);
    EXPECT_TRUE(pictures.remote.empty()) << test_page::listed(pictures.remote);
  }
  EXPECT_FALSE(test_page::publishedPictures(ann.page()).cached.empty());
}

}  // namespace
}  // namespace velmora::client
