// The calendar with 500 recurring events: laying out a year of their occurrences, building one month view
// (the server's six-week answer counted per day, then the client's weeks and marks), and the whole month view
// as a client gets it from a real stand-in over loopback.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <vector>

#include "events/calendar.h"
#include "events/screens/events_screen.h"
#include "standin/event_recurrence.h"
#include "standin/testing/standin_process.h"

namespace {

namespace json = boost::json;
namespace chr = std::chrono;
namespace ev = velmora::standin::events;

constexpr int kEvents = 500;
constexpr std::int64_t kDay = 86400;
const std::int64_t kJan1 = chr::duration_cast<chr::seconds>(
                               chr::sys_days{chr::year{2025} / chr::month{1} / chr::day{1}}.time_since_epoch())
                               .count();

// Every kind of rule the editor makes, spread over the first weeks of the year.
const char* const kRules[] = {
    R"({"event_type":"daily"})",
    R"({"event_type":"weekly"})",
    R"({"event_type":"weekly","day_of_week_repeat":[0,1,2,3,4]})",
    R"({"event_type":"weekly","day_of_week_repeat":[5,6]})",
    R"({"event_type":"monthly"})",
    R"({"event_type":"yearly"})",
    R"({"event_type":"weekly","repeat_every":2,"day_of_week_repeat":[0,3]})",
    R"({"event_type":"daily","repeat_every":3,"number_of_repeats":60})",
    R"({"event_type":"monthly","repeat_every":2,"day_of_month_repeat":[31]})",
    R"({"event_type":"daily","end_date":"2025-09-30"})",
};

std::vector<ev::Series> series() {
  const ev::Zone zone = *ev::Zone::named("Europe/Berlin");
  std::vector<ev::Series> out;
  for (int i = 0; i < kEvents; ++i) {
    const std::int64_t start = kJan1 + (i % 40) * kDay + (7 + i % 12) * 3600;
    out.push_back(ev::Series{start, start + 3600, ev::parseFrequency(json::parse(kRules[i % 10]), nullptr), {}, zone});
  }
  return out;
}

void BM_ExpandAYear(benchmark::State& state) {
  const auto all = series();
  std::size_t occurrences = 0;
  for (auto _ : state) {
    occurrences = 0;
    for (const auto& s : all) occurrences += ev::occurrencesBetween(s, kJan1, kJan1 + 365 * kDay).size();
    benchmark::DoNotOptimize(occurrences);
  }
  state.counters["occurrences"] = static_cast<double>(occurrences);
}
BENCHMARK(BM_ExpandAYear)->Unit(benchmark::kMillisecond);

// One month view: the six weeks around a day in June counted per day as the server does, then turned into the
// client's weeks and published marks.
void BM_MonthView(benchmark::State& state) {
  const auto all = series();
  const ev::Zone zone = *ev::Zone::named("Europe/Berlin");
  const chr::sys_days first = chr::sys_days{chr::year{2025} / chr::month{6} / chr::day{2}} - chr::days{14};
  for (auto _ : state) {
    std::vector<std::int64_t> bounds;
    for (int i = 0; i <= 42; ++i) bounds.push_back(ev::dayBounds(first + chr::days{i}, zone).first);
    std::vector<int> counts(42, 0);
    for (const auto& s : all) {
      for (const auto& o : ev::occurrencesBetween(s, bounds.front(), bounds.back())) {
        for (int d = 0; d < 42; ++d) {
          if (o.start < bounds[d + 1] && o.end > bounds[d]) ++counts[d];
        }
      }
    }
    json::object answer;
    for (int d = 0; d < 42; ++d) {
      answer[ev::formatDate(first + chr::days{d})] = counts[d] ? json::value(counts[d]) : json::value(false);
    }
    const auto weeks = velmora::events::weeksFrom(answer);
    auto view = velmora::events::calendarView(weeks, 1, "2025-06-02", "2025-06-02", false);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_MonthView)->Unit(benchmark::kMillisecond);

// The month view a client gets: one calendar request to a stand-in that holds 500 recurring events of the user.
void BM_MonthViewFromTheStandin(benchmark::State& state) {
  using velmora::standin::testing::api;
  velmora::standin::testing::StandinProcess standin;
  const auto user = standin.createUser("bench", "bench@example.test");
  const std::string token(user.at("access").as_string());
  for (int i = 0; i < kEvents; ++i) {
    const std::int64_t start = kJan1 + (i % 40) * kDay + (7 + i % 12) * 3600;
    const auto created = standin.request(
        "POST", api("/events/v1/event/create/?zone=Europe/Berlin"),
        json::object{{"event_name", "Event " + std::to_string(i)},
                     {"event_start_datetime", start},
                     {"event_end_datetime", start + 3600},
                     {"event_frequency", json::parse(kRules[i % 10])}},
        token);
    if (created.status != 201) {
      state.SkipWithError("creating the events failed");
      return;
    }
  }
  for (auto _ : state) {
    const auto answer = standin.request(
        "GET", api("/events/v1/my/private/calendar/2025-06-02/?timezone=%2B02&zone=Europe/Berlin&week_start=1"),
        nullptr, token);
    if (answer.status != 200 || !answer.json.is_object()) {
      state.SkipWithError("the calendar request failed");
      return;
    }
    const auto weeks = velmora::events::weeksFrom(answer.json.as_object());
    auto view = velmora::events::calendarView(weeks, 1, "2025-06-02", "2025-06-02", false);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_MonthViewFromTheStandin)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
