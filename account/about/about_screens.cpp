/*
 * Backs three screens with view models that publish JSON state through setState and answer page
 * actions in act, handing any other action to ViewModel::act. The feedback screen takes typed text
 * and one file from IncomingFiles, uploads the finished file at once to the media store, and sends
 * the text with the returned link appended; attaching_ and sending_ keep an upload and a send from
 * overlapping. The about screen builds its sections and a name-to-address table once in start, and
 * opens only addresses from that table. The stats screen shows the cached record first, then
 * fetches, caches and shows the server's, animating the total only when it changes.
 */
#include "account/about/about_screens.h"

#include <boost/json.hpp>

#include "account/about/stats_rules.h"
#include "account/files/file_rules.h"
#include "core/bridge/bridge.h"
#include "core/rest/api_client.h"
#include "core/rest/reachability.h"
#include "core/rest/request.h"
#include "i18n/dates.h"

namespace velmora::account {

namespace json = boost::json;

namespace {

// Yields an empty string when args is not an object, lacks the member, or holds a non-string
// there, so callers treat a malformed argument like an empty one.
std::string textArg(const json::value& args, std::string_view name) {
  if (!args.is_object()) return {};
  const auto* v = args.as_object().if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

constexpr const char* kFeedback = "feedback.feedback.";
constexpr const char* kAbout = "aboutapp.about.";

std::string feedbackKey(std::string_view name) { return std::string(kFeedback) + std::string(name); }
std::string aboutKey(std::string_view name) { return std::string(kAbout) + std::string(name); }

// Only meaningful inside a catch block, since it inspects the exception being handled; callers use
// it to rethrow cancellations instead of logging them.
bool cancelled() { return core::detail::isCancellation(std::current_exception()); }

// The attachment goes to the media store as one file under its own name; its `link` is what the feedback
// carries.
core::Task<std::optional<std::string>> uploadAttachment(core::Context& ctx, ReceivedFile file,
                                                        const core::AbortSignal& signal) {
  // Returns nothing, without throwing, when no storage API is available or the post gets no
  // answer; a reply without a string `link` throws instead, which attach catches and reports with
  // a toast.
  auto api = co_await core::storageAPI(ctx, &signal);
  if (!api) co_return std::nullopt;
  core::MultipartPart part{.name = "uploadfile"};
  part.file = file.path;
  part.filename = file.name;
  if (!file.type.empty()) part.content_type = file.type;
  std::vector<core::MultipartPart> parts;
  parts.push_back(std::move(part));
  auto answer = co_await api->postMultipart("/v1/app-media/upload", std::move(parts));
  if (!answer) co_return std::nullopt;
  if (answer->body.is_object()) {
    if (const auto* link = answer->body.as_object().if_contains("link"); link && link->is_string()) {
      co_return std::string(link->as_string());
    }
  }
  throw std::runtime_error("the media store answered no link");
}

}  // namespace

// For text "hi" and link "L" the result is "hi\n\nL"; an empty link leaves the text unchanged.
std::string feedbackText(std::string_view text, std::string_view link) {
  std::string out(text);
  if (!link.empty()) out += "\n\n" + std::string(link);
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Feedback

FeedbackScreen::FeedbackScreen(core::ClientContext& cc, std::filesystem::path upload_dir)
    : ViewModel(cc.context.executor, cc.app, kFeedbackRoute), cc_(cc),
      incoming_(cc.context, std::move(upload_dir), kMaxFeedbackAttachment) {}

// The attachment starts as null here because no name is set and no upload runs.
void FeedbackScreen::start() {
  setState("title", json::string(feedbackKey("feedback")));
  setState("text", "");
  setState("serial", serial_);
  setState("busy", false);
  publishAttachment();
}

void FeedbackScreen::publishAttachment() {
  // The attachment is null only when there is neither a name nor a running upload; during an
  // upload it shows the name with busy true and an empty link.
  if (attachment_name_.empty() && !attaching_) {
    setState("attachment", nullptr);
    return;
  }
  setState("attachment", json::object{{"name", attachment_name_}, {"busy", attaching_}, {"link", link_}});
}

core::Task<void> FeedbackScreen::attach(std::string id) {
  const auto alive = signal().watch();
  // When IncomingFiles has no received file for this id, nothing changes.
  const auto* received = incoming_.complete(id);
  if (received == nullptr) co_return;
  // Copied so the upload does not depend on the entry held by incoming_, which can change during
  // the awaits and is removed afterwards.
  ReceivedFile file = *received;
  // Marking the upload as running makes send and further file transfers wait, and any earlier link
  // is dropped so the page never shows a stale one next to the new name.
  attaching_ = true;
  attachment_name_ = file.name;
  link_.clear();
  publishAttachment();
  std::optional<std::string> link;
  try {
    link = co_await uploadAttachment(cc_.context, file, signal());
  } catch (const std::exception& e) {
    // Cancellation and a torn-down screen propagate; any other failure is logged and toasted and
    // leaves link empty, so the attachment is dropped below.
    if (cancelled() || alive.aborted()) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "uploading the feedback attachment failed");
    cc_.app.toast(feedbackKey("something_went_wrong_please_try_again"));
  }
  // Once the screen is aborted its members are left untouched.
  if (alive.aborted()) co_return;
  incoming_.remove(id);
  attaching_ = false;
  // A missing link and an empty one both clear the name, so the attachment turns back to null.
  if (link && !link->empty()) {
    link_ = std::move(*link);
  } else {
    attachment_name_.clear();
  }
  publishAttachment();
}

core::Task<void> FeedbackScreen::send() {
  const auto alive = signal().watch();
  // Nothing to say, nothing sent.
  if (text_.empty() || sending_ || attaching_) co_return;
  // sending_ makes a second send action return at once while this one awaits the server; both
  // flags reset only after the answer, unless the screen was aborted.
  sending_ = true;
  setState("busy", true);
  bool sent = false;
  try {
    // The body's data is feedbackText of the typed text and the uploaded link, so the attachment
    // travels as an address, not as a file.
    json::object body{{"data", feedbackText(text_, link_)}};
    auto answer = co_await core::send(cc_.context, signal(), core::Method::kPost, "/utils/v1/send-feedback/",
                                      std::move(body));
    // Any answer counts as sent; an empty optional or a non-cancellation exception leaves sent
    // false and toasts the retry message.
    sent = answer.has_value();
  } catch (const std::exception& e) {
    if (cancelled() || alive.aborted()) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "sending feedback failed");
  }
  if (alive.aborted()) co_return;
  sending_ = false;
  setState("busy", false);
  if (!sent) {
    cc_.app.toast(feedbackKey("something_went_wrong_please_try_again"));
    co_return;
  }
  cc_.app.toast(feedbackKey("thank_you_feedback_sent_successfully"));
  text_.clear();
  link_.clear();
  attachment_name_.clear();
  setState("text", "");
  // Bumping serial tells the page to start its text field afresh, e.g. from 0 to 1 after the first
  // successful send.
  setState("serial", ++serial_);
  publishAttachment();
}

core::Task<json::value> FeedbackScreen::act(std::string action, json::value args) {
  if (action == "text") {
    text_ = textArg(args, "text");
    setState("text", json::string(text_));
    co_return nullptr;
  }
  if (IncomingFiles::handles(action)) {
    // A new transfer is refused while the previous file uploads, since attach would overwrite the
    // name and link of the one in progress.
    if (attaching_) throw core::BridgeError("a file is being attached");
    json::object transfer = args.is_object() ? args.as_object() : json::object{};  // see CONVENTIONS
    auto answer = co_await incoming_.act(action, std::move(transfer));
    // The upload runs in the background through run, so the file_end answer reaches the page
    // before the upload finishes; the id comes from IncomingFiles' answer.
    if (action == "file_end") run(attach(textArg(answer, "id")), "attaching a file to the feedback");
    co_return answer;
  }
  if (action == "attachment_reset") {
    // Resetting during an upload is ignored silently, because the upload publishes its own result
    // when it ends.
    if (attaching_) co_return nullptr;
    attachment_name_.clear();
    link_.clear();
    publishAttachment();
    co_return nullptr;
  }
  if (action == "send") {
    co_await send();
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// About

AboutScreen::AboutScreen(core::ClientContext& cc, AboutDeps deps)
    : ViewModel(cc.context.executor, cc.app, kAboutRoute), cc_(cc), deps_(std::move(deps)) {}

void AboutScreen::start() {
  const auto& s = cc_.context.settings;
  // Only the names in this table can be opened by the open action; addresses come from settings,
  // and the e-mail one becomes a mailto link.
  links_ = {{"email", "mailto:" + s.developer_email},
            {"site", s.developer_site},
            {"status", s.status_url},
            {"android", s.android_url},
            {"ios", s.ios_url},
            {"macos", s.macos_url},
            {"windows", s.windows_url},
            {"linux", s.linux_url},
            {"web", s.web_host}};
  // Falls back to "en" when no language source was given.
  const auto language = deps_.language ? deps_.language() : std::string("en");
  // The day shown after "Last updated:" is today's, in the user's zone and the interface language.
  std::chrono::sys_seconds today;
  // With a date formatter the current time is shifted into the user's custom zone and floored to
  // seconds; without one the system clock's current second is used.
  if (deps_.dates) {
    today = std::chrono::sys_seconds(
        std::chrono::floor<std::chrono::seconds>(deps_.dates->shiftToCustomZone().time_since_epoch()));
  } else {
    today = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  }
  // An item's name is the key the page sends back to open it; an empty value member is left out,
  // so rows like the platform links carry only a label.
  const auto item = [](const char* name, std::string label, std::string value = {}) {
    json::object o{{"name", name}, {"label", std::move(label)}};
    if (!value.empty()) o["value"] = std::move(value);
    return o;
  };
  // The version rows use an empty name, which matches no entry of links_, so open rejects them.
  json::array sections{
      json::object{{"title", aboutKey("about_the_app")},
                   {"text",
                    aboutKey("velmora_is_a_revolutionary_messenger_app_leveraging_p2p_and_blockchain_technologies_"
                             "to_provide_secure_and_private_communication_stay_connected_with_friends_and_family_"
                             "without_relying_on_centralized_servers_or_risking_third_party_access_with_advanced_"
                             "encryption_for_messages_and_calls_and_blockchain_technology_safeguarding_your_"
                             "sensitive_data_velmora_redefines_the_standard_of_secure_communication")},
                   {"items", json::array{}}},
      json::object{{"title", aboutKey("developer_information")},
                   {"items", json::array{item("email", aboutKey("e_mail"), s.developer_email),
                                         item("site", aboutKey("web_site"), s.developer_site)}}},
      json::object{{"title", aboutKey("app_version")},
                   {"items", json::array{item("", aboutKey("version"), s.version),
                                         item("", aboutKey("last_updated"), localeDate(today, language, "MMMMdy"))}}},
      json::object{{"title", aboutKey("ecosystem_monitoring")},
                   {"items", json::array{item("status", aboutKey("statistics_on_uptimerobot"))}}},
      json::object{{"title", aboutKey("available_platforms")},
                   {"items", json::array{item("android", aboutKey("android")), item("ios", aboutKey("ios")),
                                         item("macos", aboutKey("macos_apple_silicon")),
                                         item("windows", aboutKey("windows_x64")),
                                         item("linux", aboutKey("linux_amd64")),
                                         item("web", aboutKey("web_client"))}}}};
  setState("title", json::string(aboutKey("about")));
  setState("sections", std::move(sections));
  // False when no source for a newer version was given.
  setState("new_version", deps_.newer_version ? deps_.newer_version() : false);
  setState("new_version_label", json::string(aboutKey("new_version_available")));
}

core::Task<json::value> AboutScreen::act(std::string action, json::value args) {
  if (action == "open") {
    // Only the addresses of this screen open, never one the page names.
    auto found = links_.find(textArg(args, "name"));
    // Unknown names and names whose setting is empty both fail with a bridge error, so an unset
    // platform address never opens.
    if (found == links_.end() || found->second.empty()) throw core::BridgeError("no such link");
    cc_.platform.openExternal(found->second);
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

// ---------------------------------------------------------------------------------------------------------
// Stats

StatsScreen::StatsScreen(core::ClientContext& cc) : ViewModel(cc.context.executor, cc.app, kStatsRoute), cc_(cc) {}

// Starts with empty rows, frames and a null total, then loads in the background, cache first.
void StatsScreen::start() {
  setState("title", "stats.stats.stats");
  setState("labels", json::object{{"total_score", "stats.stats.total_score"},
                                  {"action", "stats.stats.action"},
                                  {"score", "stats.stats.score"}});
  setState("total", nullptr);
  setState("frames", json::array{});
  setState("rows", json::array{});
  run(load(false), "loading the statistics");
}

void StatsScreen::show(const json::value& record) {
  // A non-object, such as an empty cache read, changes nothing.
  if (!record.is_object()) return;
  const auto& o = record.as_object();
  json::object no_scores;
  const auto* scores = o.if_contains("points_json");
  // A missing or non-object points_json falls back to an empty object, so every row shows 0 rather
  // than vanishing.
  const auto& points = scores && scores->is_object() ? scores->as_object() : no_scores;
  const auto total = scoreOf(o, "points_count");
  json::array rows;
  for (const auto& row : statsRows()) {
    rows.push_back(json::object{{"label", row.label}, {"score", scoreOf(points, row.member)}});
  }
  setState("rows", std::move(rows));
  // The count-up runs when a total is first shown or changes, not again for the same one.
  if (total_ != total) {
    json::array frames;
    for (const auto& f : countUp(total)) {
      frames.push_back(json::object{{"shown", f.shown}, {"fill", f.fill}, {"percent", f.percent}});
    }
    setState("frames", std::move(frames));
    setState("total", total);
    total_ = total;
  }
}

core::Task<void> StatsScreen::load(bool fetch_only) {
  const auto alive = signal().watch();
  // Only the first load reads the cache; refresh goes straight to the server.
  if (!fetch_only) {
    const auto cached = co_await cc_.context.store.read(kStatsCacheKey);
    if (alive.aborted()) co_return;
    show(cached);
  }
  try {
    auto record = co_await core::send(cc_.context, signal(), core::Method::kGet, "/utils/v1/achievements-info/");
    // A missing or non-object answer leaves the view and the cache as they were.
    if (alive.aborted() || !record || !record->is_object()) co_return;
    json::value cached = *record;  // see CONVENTIONS on optionals inside co_await
    // The fresh record is stored before it is shown, and the abort check after the write keeps a
    // closed screen from publishing.
    co_await cc_.context.store.write(kStatsCacheKey, std::move(cached));
    if (alive.aborted()) co_return;
    show(*record);
  } catch (const std::exception& e) {
    // What was shown stays; the shell says when no server answers.
    if (cancelled() || alive.aborted()) throw;
    cc_.context.log(json::object{{"error", e.what()}}, "loading the statistics failed");
  }
}

core::Task<json::value> StatsScreen::act(std::string action, json::value args) {
  if (action == "refresh") {
    // The page's refresh call waits for the whole fetch before it is answered.
    co_await load(true);
    co_return nullptr;
  }
  co_return co_await ViewModel::act(std::move(action), std::move(args));
}

}  // namespace velmora::account
