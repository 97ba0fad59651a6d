#pragma once

// The screens of tag subscriptions and named timelines.
//
// "TagSubscriptions" (and "TagSubscriptionsSearch" with `search`): the tags I follow (the stored
// "stored_timeline_tags" first, then the server's; the search: 500 ms after each keystroke, the results cleared
// meanwhile). State (TypeScript: ui/src/timelines/types.ts TagSubscriptionsState): "title", "search", "term",
// "loaded", "enter" (null | {input, echo, busy}: the "Enter a tag" dialog). List "tags":
// {key, order, name}. Actions: "tag_menu" {tag}, "unsubscribe" {tag}, "screen_menu", the sheets'
// "tag:unsubscribe:<name>", "tag:timeline:<name>", "go:search", "enter_open", and "term" {text}, "enter_input" {text}, "enter_submit", "enter_close".
//
// "NamedTimelines" (and "SearchNamedTimeline" with `search`): my named timelines (stored
// "stored_timeline_categories_all" first, then the server's, again every 10 seconds; the search: 500 ms after
// each keystroke). Rows can be selected; "open_selected" opens them combined. State (NamedTimelinesState):
// "title", "search", "term", "selected" (ids), "loaded", "share". List "timelines": {key, order, name, tags,
// selected}. Actions: "open" {id}, "select" {id}, "open_selected", "menu" {id}, "screen_menu", "term" {text},
// the sheets' "named:<open|edit|delete|share>:<id>", "go:create", "go:search", "delete_all", "share_close",
// "share_copied".
//
// "CreateNamedTimeline" / "EditNamedTimeline": the name and the chosen tags, with a picker over my tags and its
// local search. State "form" (NamedFormState): {name, tags: [{key, name}], can_submit, busy, picker: null |
// {term, tags: [{key, name, chosen}]}}, "editing", "loaded". Actions: "name" {text}, "picker_open",
// "picker_term" {text}, "picker_toggle" {id}, "picker_close", "submit".
//
// "DeleteNamedTimeline": the record's tags, the question, "no" and "yes". State "named": null | {name, tags},
// "busy".

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/client_context.h"
#include "core/runtime/async.h"
#include "core/screens/view_model.h"
#include "timelines/timeline_rules.h"

namespace velmora::timelines {

inline constexpr const char* kTagSubscriptionsRoute = "TagSubscriptions";
inline constexpr const char* kTagSubscriptionsSearchRoute = "TagSubscriptionsSearch";
inline constexpr const char* kNamedTimelinesRoute = "NamedTimelines";
inline constexpr const char* kSearchNamedTimelineRoute = "SearchNamedTimeline";
inline constexpr const char* kCreateNamedTimelineRoute = "CreateNamedTimeline";
inline constexpr const char* kEditNamedTimelineRoute = "EditNamedTimeline";
inline constexpr const char* kDeleteNamedTimelineRoute = "DeleteNamedTimeline";

class TagSubscriptionsScreen : public core::ViewModel {
 public:
  TagSubscriptionsScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                         bool search);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> open();
  core::Task<void> load();
  core::Task<void> unsubscribe(std::string tag);
  core::Task<void> subscribe();
  core::Task<void> showTimeline(std::string tag);
  void publishRows();
  void publishEnter();

  core::ClientContext& cc_;
  bool search_;
  std::string group_;
  std::string term_;
  std::vector<TagRef> tags_;
  std::optional<std::string> enter_;  // the "Enter a tag" dialog's input while it is open
  bool busy_ = false;
  std::unique_ptr<core::Debouncer> debounce_;
};

class NamedTimelinesScreen : public core::ViewModel {
 public:
  NamedTimelinesScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                       bool search);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> open();
  core::Task<void> load();
  void runVerb(const std::string& verb, const std::string& id);
  void publishRows();
  void setRecords(std::vector<NamedRecord> records);

  core::ClientContext& cc_;
  bool search_;
  std::string group_;
  std::string term_;
  std::vector<NamedRecord> records_;
  std::vector<std::string> selected_;
  std::unique_ptr<core::Debouncer> debounce_;
  bool polling_ = false;
};

class NamedTimelineFormScreen : public core::ViewModel {
 public:
  NamedTimelineFormScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                          const core::ScreenArgs& args, bool editing);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> submit();
  NamedForm form() const;
  void publish();

  core::ClientContext& cc_;
  bool editing_;
  std::string id_;
  std::string group_;
  std::string name_;
  std::vector<TagRef> chosen_;
  std::vector<TagRef> my_tags_;
  std::optional<std::string> picker_term_;  // the picker is open while set
  NamedForm loaded_;
  bool busy_ = false;
};

class DeleteNamedTimelineScreen : public core::ViewModel {
 public:
  DeleteNamedTimelineScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher,
                            core::ClientContext& cc, const core::ScreenArgs& args);
  void start() override;
  core::Task<boost::json::value> act(std::string action, boost::json::value args) override;

 private:
  core::Task<void> load();
  core::Task<void> remove();

  core::ClientContext& cc_;
  std::string id_;
  bool busy_ = false;
};

}  // namespace velmora::timelines
