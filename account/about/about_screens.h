#pragma once

// "Feedback" ("/feedback"), "AboutApp" ("/about") and "Stats" ("/account/stats").
//
// Feedback state: "title", "text", "serial" (the text field starts afresh when it changes), "attachment"
// (null, or {name, busy, link}), "busy". Actions: "text" {text}, the file transfer of IncomingFiles (the
// finished file is uploaded at once), "attachment_reset", "send".
//
// AboutApp state: "title", "sections" [{title, text?, items: [{name, label, value?}]}], "new_version".
// Actions: "open" {name} (a link of the sections, in the system browser).
//
// Stats state: "title", "labels", "total", "frames" [{shown, fill, percent}] (the count-up, one entry per
// display frame, the last one final), "rows" [{label, score}]. Actions: "refresh".

#include <boost/json/object.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "account/files/incoming_files.h"
#include "core/app/client_context.h"
#include "core/screens/view_model.h"

namespace velmora::i18n {
class DateFormatter;
}

namespace velmora::account {

inline constexpr const char* kFeedbackRoute = "Feedback";
inline constexpr const char* kAboutRoute = "AboutApp";
inline constexpr const char* kStatsRoute = "Stats";
inline constexpr const char* kStatsCacheKey = "stored_account_profile_stats";
inline constexpr std::uint64_t kMaxFeedbackAttachment = 50ull << 20;

// The text sent as feedback: the text, and two line breaks and the attachment's link when there is one.
std::string feedbackText(std::string_view text, std::string_view link);

class FeedbackScreen : public core::ViewModel {
 public:
  FeedbackScreen(core::ClientContext& cc, std::filesystem::path upload_dir);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  void publishAttachment();
  core::Task<void> attach(std::string id);
  core::Task<void> send();

  core::ClientContext& cc_;
  IncomingFiles incoming_;
  std::string text_;
  int serial_ = 0;
  std::string attachment_name_;
  std::string link_;
  bool attaching_ = false;
  bool sending_ = false;
};

struct AboutDeps {
  std::function<std::string()> language;
  const i18n::DateFormatter* dates = nullptr;  // the day shown after "Last updated:"
  std::function<bool()> newer_version;         // the server runs a newer version
};

class AboutScreen : public core::ViewModel {
 public:
  AboutScreen(core::ClientContext& cc, AboutDeps deps);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::ClientContext& cc_;
  AboutDeps deps_;
  std::map<std::string, std::string> links_;  // name -> address
};

class StatsScreen : public core::ViewModel {
 public:
  explicit StatsScreen(core::ClientContext& cc);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load(bool fetch_only);
  void show(const boost::json::value& record);

  core::ClientContext& cc_;
  std::optional<std::int64_t> total_;
};

}  // namespace velmora::account
