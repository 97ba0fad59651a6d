#pragma once

// The user's own specialist card: "Specialist" (the card, its status and menu), "CreateSpecialist" and
// "EditSpecialist" (one form: location, categories picked from the category list, a short description) and
// "DeleteSpecialist".
//  - Specialist: "refresh", "menu" (back as "edit", "delete", "profile"), "edit".
//  - the form: "input" {field, value} (country, state, city, description), "picker_open", "picker_close",
//    "picker_search" {value}, "add" {name}, "remove" {name}, "apply".
//  - DeleteSpecialist: "no", "yes".

#include <vector>

#include "account/screens/screen_base.h"
#include "account/specialists.h"

namespace velmora::account {

inline constexpr const char* kSpecialistRoute = "Specialist";
inline constexpr const char* kCreateSpecialistRoute = "CreateSpecialist";
inline constexpr const char* kEditSpecialistRoute = "EditSpecialist";
inline constexpr const char* kDeleteSpecialistRoute = "DeleteSpecialist";

// The card as the card screens draw it.
json::object cardView(const json::value& card, std::string_view default_avatar);

class SpecialistScreen : public ScreenBase {
 public:
  SpecialistScreen(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  void show(const json::value& card);
  std::string username_;
};

class SpecialistForm : public ScreenBase {
 public:
  enum class Mode { kCreate, kEdit };
  SpecialistForm(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc,
                 Mode mode);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;
  Task<void> load();

 private:
  void publishForm();
  void publishPicker();
  Task<json::value> apply();
  void showWaiting();

  Mode mode_;
  Location location_;
  std::string description_;
  std::vector<std::string> chosen_;
  std::vector<std::string> categories_;
  bool picker_open_ = false;
  std::string picker_term_;
  bool busy_ = false;
  bool waiting_ = false;
};

class DeleteSpecialist : public ScreenBase {
 public:
  DeleteSpecialist(boost::asio::any_io_executor ex, core::ScreenPublisher& publisher, core::ClientContext& cc);
  void start() override;
  Task<json::value> act(std::string action, json::value args) override;

 private:
  Task<void> load();
  bool busy_ = false;
};

}  // namespace velmora::account
