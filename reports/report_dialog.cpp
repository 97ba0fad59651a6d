/*
 * Turns report requests for content, a tag or a user into an in-app alert with a reason input and
 * two buttons, then posts the chosen report to the matching endpoint. The free functions find the
 * registered dialog by its model name and call an open method. That method builds a Pending record
 * and passes it to show, which stores it as the single pending report and numbers the alert. A
 * button action carries that number back to act, which consumes the pending report and, for
 * "send", starts send. Send builds the path and body for the report kind and posts it; failures
 * other than cancellation end in a log entry and a toast.
 */
#include "reports/report_dialog.h"

#include <boost/json.hpp>

#include "core/rest/reachability.h"
#include "core/rest/request.h"

namespace velmora::reports {

namespace json = boost::json;

namespace {

constexpr const char* kFailed = "feedback.feedback.something_went_wrong_please_try_again";

// Null when no shell model is registered under the name or it is not a ReportDialog; the callers
// below treat that as "not opened".
ReportDialog* dialogOf(core::ClientContext& cc) {
  return dynamic_cast<ReportDialog*>(cc.app.shellModel(kReportDialogModel));
}

// An empty string stands for any missing reason: args not an object, no such key, or a non-string
// value.
std::string textArg(const json::value& args, std::string_view name) {
  if (!args.is_object()) return {};
  const auto* v = args.as_object().if_contains(name);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

ReportDialog::ReportDialog(core::ClientContext& cc)
    : ViewModel(cc.context.executor, cc.app, kReportDialogModel), cc_(cc) {}

bool ReportDialog::openContent(json::object item, std::optional<ReportKind> as) {
  auto target = reportTargetOf(item, as);
  if (!target) return false;
  show(Pending{What::kContent, std::move(*target), std::move(item), {}, {}},
       "components.reportcontent.report_this_content",
       "components.reportcontent.reason_for_reporting_this_content", "components.reportcontent.");
  return true;
}

bool ReportDialog::openTag(json::object item, std::string tag) {
  auto target = tagReportTargetOf(item);
  if (!target || tag.empty()) return false;
  // The tag is copied before being moved into Pending, so the alert header can still show it.
  auto suffix = tag;
  show(Pending{What::kTag, std::move(*target), std::move(item), std::move(tag), {}},
       "components.reporttag.report_a_misleading_tag", "components.reporttag.reason_for_reporting_tag",
       "components.reporttag.", std::move(suffix));
  return true;
}

void ReportDialog::openUser(std::string username) {
  show(Pending{What::kUser, {}, {}, {}, std::move(username)}, "components.reportuser.report_this_user",
       "components.reportuser.reason_for_reporting_this_user", "components.reportuser.");
}

void ReportDialog::show(Pending pending, std::string header, std::string placeholder, std::string group,
                        std::string header_suffix) {
  pending_ = std::move(pending);
  // Each alert gets a new number that is carried in its button actions. After a second show, a
  // late "send:1" no longer matches serial_ and is answered with sent false.
  const auto serial = std::to_string(++serial_);
  json::object alert{
      {"header", std::move(header)},
      {"screen", kReportDialogModel},
      {"input", json::object{{"placeholder", std::move(placeholder)},
                             {"max_length", kReasonLimit},
                             {"multiline", true}}},
      {"buttons", json::array{json::object{{"text", group + "cancel"}, {"role", "cancel"}, {"action", "cancel:" + serial}},
                              json::object{{"text", group + "report"}, {"action", "send:" + serial}}}}};
  if (!header_suffix.empty()) alert["header_suffix"] = std::move(header_suffix);
  cc_.app.alert(std::move(alert));
}

core::Task<json::value> ReportDialog::act(std::string action, json::value args) {
  // Splits at the first colon. Without a colon the serial is empty, which never equals the text of
  // serial_.
  const auto colon = action.find(':');
  const auto verb = action.substr(0, colon);
  const auto serial = colon == std::string::npos ? std::string() : action.substr(colon + 1);
  // Any other verb belongs to the base view model.
  if (verb != "send" && verb != "cancel") co_return co_await ViewModel::act(std::move(action), std::move(args));
  // Only the dialog shown last may answer; both buttons close it.
  if (serial != std::to_string(serial_) || !pending_) co_return json::object{{"sent", false}};
  // The pending report is consumed before sending, so a repeated press of either button finds
  // nothing to send.
  auto pending = std::move(*pending_);
  pending_.reset();
  if (verb == "cancel") co_return json::object{{"sent", false}};
  run(send(std::move(pending), textArg(args, "text")), "sending a report");
  co_return json::object{{"sent", true}};
}

core::Task<void> ReportDialog::send(Pending pending, std::string reason) {
  auto& ctx = cc_.context;
  // The store read below suspends, so the watch is checked after it to skip sending once the
  // dialog's signal is aborted.
  const auto alive = signal().watch();
  json::object body;
  std::string path;
  switch (pending.what) {
    case What::kContent:
      path = "/utils/v1/report-content/";
      body = contentReportBody(pending.target, ctx.settings.web_host, reason, pending.item);
      break;
    case What::kTag:
      path = "/utils/v1/report-tag/";
      body = tagReportBody(pending.target, ctx.settings.web_host, pending.tag, reason, pending.item);
      break;
    case What::kUser: {
      const auto by = co_await ctx.store.read("stored_account_username");
      if (alive.aborted()) co_return;
      path = "/utils/v1/report-user/";
      // A missing or non-string stored username is passed on as an empty string.
      body = userReportBody(by.is_string() ? std::string_view(by.as_string()) : std::string_view(),
                            pending.subject, reason);
      break;
    }
  }
  try {
    co_await core::send(ctx, signal(), core::Method::kPost, std::move(path), std::move(body));
  } catch (const std::exception& e) {
    // Cancellation and aborts propagate. Any other failure is logged and shown as a toast, and the
    // coroutine ends normally.
    if (core::detail::isCancellation(std::current_exception()) || alive.aborted()) throw;
    ctx.log(json::object{{"error", e.what()}}, "sending a report failed");
    cc_.app.toast(kFailed);
  }
}

void addReportDialog(core::ClientContext& cc) { cc.app.addShellModel(std::make_shared<ReportDialog>(cc)); }

bool reportContent(core::ClientContext& cc, json::object item, std::optional<ReportKind> as) {
  auto* dialog = dialogOf(cc);
  // False when no dialog is registered or the item yields no report target.
  return dialog != nullptr && dialog->openContent(std::move(item), as);
}

bool reportTag(core::ClientContext& cc, json::object item, std::string tag) {
  auto* dialog = dialogOf(cc);
  return dialog != nullptr && dialog->openTag(std::move(item), std::move(tag));
}

void reportUser(core::ClientContext& cc, std::string username) {
  // Without a registered dialog the request is silently dropped.
  if (auto* dialog = dialogOf(cc)) dialog->openUser(std::move(username));
}

}  // namespace velmora::reports
