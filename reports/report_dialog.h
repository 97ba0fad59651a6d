#pragma once

// The report dialogs every screen that offers "Report" opens: content (a message, comment, post, event,
// blog or chat), a misleading tag on an item, and a user. One shell model ("ReportDialog") shows the dialog
// as an alert with a reason field and sends the report when the user presses "Report".
//
// How a screen reports (any subsystem; the record as the screen holds it, from the server):
//   reports::reportContent(cc, message_record);                        // kind from its members
//   reports::reportContent(cc, chat.json, reports::ReportKind::kChat); // "Report chat" of a chat menu
//   reports::reportTag(cc, post_record, "news");                       // "Report a misleading tag"
//   reports::reportUser(cc, "ann");                                    // "Report user"
// The calls return at once; a failure to send is logged and told with a toast.

#include <boost/json/object.hpp>
#include <optional>
#include <string>

#include "core/app/client_context.h"
#include "core/screens/view_model.h"
#include "reports/report_rules.h"

namespace velmora::reports {

inline constexpr const char* kReportDialogModel = "ReportDialog";

class ReportDialog : public core::ViewModel {
 public:
  explicit ReportDialog(core::ClientContext& cc);

  // False (and nothing shown) when the item has no member a report needs.
  bool openContent(boost::json::object item, std::optional<ReportKind> as = std::nullopt);
  bool openTag(boost::json::object item, std::string tag);
  void openUser(std::string username);

  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  enum class What { kContent, kTag, kUser };
  struct Pending {
    What what = What::kContent;
    ReportTarget target;
    boost::json::object item;
    std::string tag;
    std::string subject;
  };
  void show(Pending pending, std::string header, std::string placeholder, std::string group,
            std::string header_suffix = {});
  core::Task<void> send(Pending pending, std::string reason);

  core::ClientContext& cc_;
  std::optional<Pending> pending_;
  int serial_ = 0;  // a dialog's buttons name it, so a late answer to an older dialog sends nothing
};

// Registers the dialog for this run (once, beside the other shell models).
void addReportDialog(core::ClientContext& cc);

bool reportContent(core::ClientContext& cc, boost::json::object item, std::optional<ReportKind> as = std::nullopt);
bool reportTag(core::ClientContext& cc, boost::json::object item, std::string tag);
void reportUser(core::ClientContext& cc, std::string username);

}  // namespace velmora::reports
