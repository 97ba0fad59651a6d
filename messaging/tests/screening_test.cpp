// Outgoing text screening: which vocabulary entries a text holds, what a small network says about them,
// the data files compiled into the asset table, the worker that answers in order, and the composer's gate.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/json.hpp>
#include <cmath>
#include <future>
#include <sstream>
#include <thread>

#include "assets/asset_table.h"
#include "core/log/diagnostic_log.h"
#include "core/runtime/core_loop.h"
#include "core/tests/core_test_support.h"
#include "messaging/screening/screening_worker.h"
#include "messaging/screening/text_screener.h"
#include "messaging/screens/composer_screening.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;
using core::Task;

std::vector<std::string> found(const Vocabulary& vocabulary, std::string_view text) {
  std::vector<std::string> out;
  for (const auto i : vocabulary.matches(text)) out.push_back(vocabulary.entry(i));
  return out;
}

// The vocabulary keeps this entry order, so the indices from matches() and the places in
// vectorize() below refer to it: 0 "ass", 1 "fuck", 5 "сука", and so on.
TEST(TextScreening, VectorisingFindsWholeWordsAndPhrasesOfEitherScript) {
  const Vocabulary vocabulary(
      {"ass", "fuck", "piece of shit", "half-wit", "you’re", "сука", "бля", "иди на хуй", "хуй", "a.b"});
  using List = std::vector<std::string>;
  // Each case pairs a text with the entries expected in it, listed in vocabulary order rather than
  // text order: "Fuck this, ASS!" gives {"ass", "fuck"}.
  const struct {
    const char* text;
    List expected;
  } cases[] = {
      {"", {}},
      {"fuck", {"fuck"}},
      {"Fuck this, ASS!", {"ass", "fuck"}},
      {"(fuck)", {"fuck"}},
      // Inside a longer word, whatever touches it: a letter, a digit, "_", a letter of another script.
      {"the class assessment", {}},
      {"ass1 ass_hat _fuck", {}},
      {"assé fuckя", {}},
      // Cyrillic between blanks and punctuation, any case; not inside a longer Cyrillic word.
      {"ты сука", {"сука"}},
      {"СУКА!", {"сука"}},
      {"сукин корабля рубля", {}},
      {"бля, сукаfuck", {"бля"}},
      // Phrases: blanks as written, inner entries counted too.
      {"what a piece of shit.", {"piece of shit"}},
      {"piece  of shit", {}},
      {"иди на хуй", {"иди на хуй", "хуй"}},
      {"не психуй", {}},
      // Hyphens and the typographic apostrophe belong to the entry; the typewriter apostrophe is another
      // text.
      {"you half-wit", {"half-wit"}},
      {"half wit, half-witted", {}},
      {"You’re late", {"you’re"}},
      {"you're late", {}},
      // Taken literally: the dot is a dot.
      {"a.b axb", {"a.b"}},
  };
  // Streaming the text into the failure message shows which case failed.
  for (const auto& c : cases) EXPECT_EQ(found(vocabulary, c.text), c.expected) << c.text;

  // Case is folded, so "FUCK" sets place 1 and "сука" sets place 5; "you" sets nothing because the
  // entry is "you’re", not "you".
  const auto vector = vocabulary.vectorize("FUCK you, сука");
  EXPECT_EQ(vector, (std::vector<std::uint8_t>{0, 1, 0, 0, 0, 1, 0, 0, 0, 0}));
  // A text with no entry gives one zero per vocabulary entry, ten here.
  EXPECT_EQ(vocabulary.vectorize("nothing here"), std::vector<std::uint8_t>(10, 0));
  // Lower-casing covers Cyrillic and keeps the typographic apostrophe as it is.
  EXPECT_EQ(lowerCased("ТЫ Сука, YOU’RE"), "ты сука, you’re");
}

// The logistic function that the expected values are computed with, so the network's arithmetic is
// checked against an independent formula.
double sigmoid(double s) { return 1 / (1 + std::exp(-s)); }

// Two inputs ("good", "bad"), two hidden units, one output; the weights are chosen by hand.
std::string tinyNetwork(double out_bias, double out_w0, double out_w1) {
  json::object layers1{
      {"0", {{"bias", 0.5}, {"weights", {{"0", -2.0}, {"1", 3.0}}}}},
      {"1", {{"bias", -1.0}, {"weights", {{"0", 1.0}, {"1", 4.0}}}}},
  };
  // The input layer is two empty objects because input units carry no bias or weights. The format
  // keeps "sizes" next to "layers", and fromJson refuses data where the two disagree (see the
  // refusal cases below).
  json::object root{
      {"sizes", {2, 2, 1}},
      {"layers",
       json::array{json::object{{"0", json::object{}}, {"1", json::object{}}}, layers1,
                   json::object{{"0", {{"bias", out_bias}, {"weights", {{"0", out_w0}, {"1", out_w1}}}}}}}},
      {"activation", "sigmoid"},
      {"inputLookup", false},
      {"outputLookup", false},
      {"trainOpts", {{"learningRate", 0.3}, {"momentum", 0.1}}},
  };
  return json::serialize(root);
}

TEST(TextScreening, EvaluationFollowsTheWeightsAndExactlyOneHalfAllows) {
  // The output bias is -2, and the weights from the two hidden units are 2 and 1.
  const auto network = ScreeningNetwork::fromJson(tinyNetwork(-2.0, 2.0, 1.0));
  ASSERT_EQ(network.inputs(), 2u);
  ASSERT_EQ(network.hidden(), 2u);
  // Hand-computes the output for a 0/1 "good" and "bad" input, one hidden unit per line.
  auto expected = [](int good, int bad) {
    const double h0 = sigmoid(0.5 - 2.0 * good + 3.0 * bad);
    const double h1 = sigmoid(-1.0 + 1.0 * good + 4.0 * bad);
    return sigmoid(-2.0 + 2.0 * h0 + 1.0 * h1);
  };
  // All four input combinations are checked, so every weight takes part with both a zero and a one
  // input.
  for (int good = 0; good < 2; ++good) {
    for (int bad = 0; bad < 2; ++bad) {
      // The inputs are 0/1 bytes, the same form vectorize() returns.
      const std::vector<std::uint8_t> x{static_cast<std::uint8_t>(good), static_cast<std::uint8_t>(bad)};
      EXPECT_DOUBLE_EQ(network.evaluate(std::span<const std::uint8_t>(x)), expected(good, bad))
          << good << bad;
    }
  }

  const TextScreener screener(Vocabulary({"good", "bad"}),
                              ScreeningNetwork::fromJson(tinyNetwork(-2.0, 2.0, 1.0)));
  // Only "bad" is present: h0 = σ(3.5) ≈ 0.971, h1 = σ(3) ≈ 0.953, y = σ(-2 + 1.941 + 0.953) =
  // σ(0.894) ≈ 0.71, which is above one half.
  EXPECT_EQ(screener.screen("BAD day"), ScreeningStatus::Deny);    // y = 0.71
  // Only "good" is present: h0 = σ(-1.5) ≈ 0.182, h1 = σ(0) = 0.5, y = σ(-2 + 0.365 + 0.5) =
  // σ(-1.135) ≈ 0.24.
  EXPECT_EQ(screener.screen("good day"), ScreeningStatus::Allow);  // y = 0.24
  // With no input, h0 = σ(0.5) ≈ 0.622 and h1 = σ(-1) ≈ 0.269, so y = σ(-0.486) ≈ 0.38.
  EXPECT_EQ(screener.screen(""), ScreeningStatus::Allow);          // the biases alone: y = 0.38

  // No output weights and no output bias: y is exactly one half, whatever the text holds, and that allows.
  const auto even = ScreeningNetwork::fromJson(tinyNetwork(0.0, 0.0, 0.0));
  // Evaluating an empty list of inputs gives exactly 0.5, because the output sum is 0 whatever the
  // hidden units give.
  EXPECT_EQ(even.evaluate(std::vector<std::uint32_t>{}), 0.5);
  EXPECT_EQ(statusOf(0.5), ScreeningStatus::Allow);
  // Deny starts at the very next double above one half, so the threshold is a strict "greater than
  // 0.5".
  EXPECT_EQ(statusOf(std::nextafter(0.5, 1.0)), ScreeningStatus::Deny);
  EXPECT_EQ(statusText(ScreeningStatus::Allow), "allow");
  EXPECT_EQ(statusText(ScreeningStatus::Deny), "deny");
  // Repeated entries do not move y away from one half, because the output weights are zero.
  EXPECT_EQ(TextScreener(Vocabulary({"good", "bad"}), ScreeningNetwork::fromJson(tinyNetwork(0.0, 0.0, 0.0)))
                .screen("bad bad good"),
            ScreeningStatus::Allow);
}

TEST(TextScreening, DataOfTheWrongShapeIsRefused) {
  // Each refusal case is a valid tiny network with one edit applied, so the single edit is the
  // only defect fromJson can object to.
  auto edited = [](auto change) {
    auto root = json::parse(tinyNetwork(0, 1, 1)).as_object();
    change(root);
    return json::serialize(root);
  };
  const std::string bad[] = {
      "not json",
      "[]",
      edited([](json::object& r) {
        // The output layer is declared as two units, but the layers hold one.
        r["sizes"] = json::array{2, 2, 2};
      }),
      edited([](json::object& r) {
        // Three inputs are declared, but the input layer and the hidden weights cover two.
        r["sizes"] = json::array{3, 2, 1};
      }),
      edited([](json::object& r) { r["activation"] = "relu"; }),
      edited([](json::object& r) { r.erase("activation"); }),
      edited([](json::object& r) {
        // Hidden unit "1" loses its weight from input "1".
        r["layers"].as_array()[1].as_object()["1"].as_object()["weights"].as_object().erase("1");
      }),
      edited([](json::object& r) { r["layers"].as_array()[1].as_object()["0"].as_object()["bias"] = "0.5"; }),
      edited([](json::object& r) { r["layers"].as_array()[2].as_object().erase("0"); }),
      edited([](json::object& r) { r["layers"].as_array().pop_back(); }),
  };
  // Every malformed text has to raise ScreeningDataError and no other exception type.
  for (const auto& text : bad) EXPECT_THROW(ScreeningNetwork::fromJson(text), ScreeningDataError) << text;
  // A vocabulary is refused when it is an object, when it holds a non-string, or when it is empty.
  EXPECT_THROW(Vocabulary::fromJson("{}"), ScreeningDataError);
  EXPECT_THROW(Vocabulary::fromJson("[\"a\", 1]"), ScreeningDataError);
  EXPECT_THROW(Vocabulary::fromJson("[]"), ScreeningDataError);
  // Pairing a one-entry vocabulary with a two-input network is refused when the screener is built,
  // not later when it screens.
  EXPECT_THROW(TextScreener(Vocabulary({"a"}), ScreeningNetwork::fromJson(tinyNetwork(0, 1, 1))),
               ScreeningDataError);
}

// ---------------------------------------------------------------------------------------------------------
// The shipped data files

TEST(TextScreening, TheShippedFilesLoadFromTheAssetTableInTheirShape) {
  // The shipped files are read from the table compiled into the program, in compressed form.
  const auto& table = assets::AssetTable::embedded();
  const auto* words = table.find(kVocabularyAsset);
  const auto* behavior = table.find(kNetworkAsset);
  ASSERT_NE(words, nullptr);
  ASSERT_NE(behavior, nullptr);

  const auto root = json::parse(assets::decompress(*behavior)).as_object();
  // The shipped network has 326 inputs, one per vocabulary entry, 32 hidden units and one output.
  EXPECT_EQ(root.at("sizes"), (json::array{326, 32, 1}));
  EXPECT_EQ(root.at("activation"), "sigmoid");
  EXPECT_EQ(root.at("inputLookup"), false);
  EXPECT_EQ(root.at("outputLookup"), false);
  const auto& layers = root.at("layers").as_array();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].as_object().size(), 326u);
  // The last input unit ("325") is an empty object like every input unit; its key shows that units
  // are numbered from 0.
  EXPECT_TRUE(layers[0].at("325").as_object().empty());
  EXPECT_EQ(layers[1].as_object().size(), 32u);
  // Each hidden unit holds one weight per input, and the output unit below holds one weight per
  // hidden unit.
  EXPECT_EQ(layers[1].at("31").at("weights").as_object().size(), 326u);
  EXPECT_EQ(layers[2].at("0").at("weights").as_object().size(), 32u);
  const auto& options = root.at("trainOpts");
  EXPECT_EQ(options.at("learningRate"), 0.3);
  EXPECT_EQ(options.at("momentum"), 0.1);
  EXPECT_EQ(options.at("iterations"), 10000);
  EXPECT_EQ(options.at("errorThresh"), 0.005);

  const auto entries = json::parse(assets::decompress(*words)).as_array();
  ASSERT_EQ(entries.size(), 326u);
  for (const auto& entry : entries) {
    const std::string text(entry.as_string());
    // Entries are stored already lower-cased; matching folds the text's case, so an entry with a
    // capital could never be found.
    EXPECT_EQ(lowerCased(text), text);
  }

  // loadTextScreener reads and checks both assets from the table in one step.
  const auto screener = loadTextScreener(table);
  EXPECT_EQ(screener.vocabulary().size(), 326u);
  EXPECT_EQ(screener.network().hidden(), 32u);
  // A few plain judgements of the trained network (the trainer reports its accuracy on held-out texts).
  for (const char* text : {"you are such a fucking idiot", "ты сука", "Иди на хуй", "shut up, you moron"}) {
    EXPECT_EQ(screener.screen(text), ScreeningStatus::Deny) << text;
  }
  // These are ordinary sentences, an empty text, and "assessment", which holds "ass" inside a
  // word, all of which the trained network has to allow.
  for (const char* text : {"", "See you at the meeting tomorrow", "Привет, как дела?", "the class assessment",
                           "Got it", "The spare key is under the plant", "корабль отходит в восемь"}) {
    EXPECT_EQ(screener.screen(text), ScreeningStatus::Allow) << text;
  }
}

// ---------------------------------------------------------------------------------------------------------
// The worker

// An asset table assembled in memory; a file may be stored as bytes that are no Brotli stream.
struct File {
  // Only a view is kept; Table copies the path into its own strings.
  std::string_view path;
  std::string bytes;
  // When false, the stored bytes are a fixed text that is not a Brotli stream, while the declared
  // plain size stays that of the real file, so decompressing the asset fails.
  bool brotli = true;
};

struct Table {
  // The entries are built in a second loop, after all strings are in place. Pushing into paths and
  // packed can move their strings, so pointers taken earlier could be left dangling.
  explicit Table(std::vector<File> files) {
    for (auto& file : files) {
      paths.emplace_back(file.path);
      plain.push_back(file.bytes);
      packed.push_back(file.brotli ? assets::compress(file.bytes) : std::string("not brotli"));
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
      entries.push_back({paths[i], reinterpret_cast<const unsigned char*>(packed[i].data()), packed[i].size(),
                         plain[i].size()});
    }
    slots = assets::buildSlots(entries);
  }
  // The returned table points into this object's strings, so it must not outlive the Table.
  assets::AssetTable table() const { return assets::AssetTable(entries, slots); }

  std::vector<std::string> paths, plain, packed;
  std::vector<assets::AssetEntry> entries;
  std::vector<std::uint32_t> slots;
};

using Answers = std::vector<std::pair<std::size_t, std::optional<ScreeningStatus>>>;

// The text is taken by value, so each coroutine owns its copy. Answers are appended in the order
// the worker completes them, and the last one fulfils the promise; because the count reaches total
// only once, set_value runs once.
Task<void> askWorker(ScreeningWorker& worker, core::DiagnosticLog& log, std::string text, std::size_t index,
                     std::size_t total, Answers& answers, std::promise<void>& done) {
  // A missing status means the worker could not answer at all, which is what a failed load gives
  // (see the second worker test).
  auto status = co_await worker.screen(std::move(text), log);
  answers.emplace_back(index, status);
  if (answers.size() == total) done.set_value();
}

class ScreeningWorkerTest : public ::testing::Test {
 protected:
  // Screens every text at once (each request queued before any is answered); returns the answers in the
  // order they arrived.
  Answers screenAll(ScreeningWorker& worker, std::vector<std::string> texts) {
    Answers answers;
    std::promise<void> done;
    // All the coroutines are spawned inside one posted loop task, so each request is queued before
    // the loop can resume any of them. The references captured here stay valid because the caller
    // waits on the promise below.
    loop_.post([&] {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        boost::asio::co_spawn(loop_.executor(),
                              askWorker(worker, log_, texts[i], i, texts.size(), answers, done),
                              boost::asio::detached);
      }
    });
    // This blocks the test thread until the last answer arrives.
    done.get_future().wait();
    return answers;
  }

  core::CoreLoop loop_;
  std::ostringstream console_;
  // The log writes to console_, so a test can count records and search the printed text.
  core::DiagnosticLog log_{true, &console_};
};

TEST_F(ScreeningWorkerTest, AnswersEveryRequestInTheOrderItCame) {
  const Table files(
      {{kVocabularyAsset, "[\"good\", \"bad\"]"}, {kNetworkAsset, tinyNetwork(-2.0, 2.0, 1.0)}});
  const auto table = files.table();
  ScreeningWorker worker(table);
  std::vector<std::string> texts;
  // Every third text (k = 0, 3, 6, …) holds "bad" and is denied; the rest hold "good" and are
  // allowed.
  for (int i = 0; i < 40; ++i) texts.push_back(i % 3 == 0 ? "a bad one" : "a good one");
  const auto answers = screenAll(worker, texts);
  ASSERT_EQ(answers.size(), texts.size());
  for (std::size_t k = 0; k < answers.size(); ++k) {
    // Each answer's index equals its position, so answers come back in the order they were asked,
    // even with 40 requests queued.
    EXPECT_EQ(answers[k].first, k);
    EXPECT_EQ(answers[k].second, k % 3 == 0 ? ScreeningStatus::Deny : ScreeningStatus::Allow) << k;
  }
  // A successful load and screening writes no diagnostic record.
  EXPECT_EQ(log_.records(), 0u);
}

TEST_F(ScreeningWorkerTest, AFailingLoadAnswersNothingAndIsLoggedOnce) {
  // This table has the vocabulary but no network asset.
  const Table missing({{kVocabularyAsset, "[\"good\", \"bad\"]"}});
  const Table not_brotli(
      {{kVocabularyAsset, "[\"good\", \"bad\"]"}, {kNetworkAsset, tinyNetwork(0, 1, 1), false}});
  // Three entries against a two-input network: the sizes disagree.
  const Table wrong_size(
      {{kVocabularyAsset, "[\"good\", \"bad\", \"ugly\"]"}, {kNetworkAsset, tinyNetwork(0, 1, 1)}});
  // The vocabulary is cut off in the middle of its JSON.
  const Table not_json({{kVocabularyAsset, "[\"good\""}, {kNetworkAsset, tinyNetwork(0, 1, 1)}});
  for (const Table* files : {&missing, &not_brotli, &wrong_size, &not_json}) {
    const auto table = files->table();
    const auto before = log_.records();
    {
      // The worker lives in this inner scope, so it is destroyed before the record count is
      // checked.
      ScreeningWorker worker(table);
      const auto answers = screenAll(worker, {"bad", "good", "bad"});
      ASSERT_EQ(answers.size(), 3u);
      // Each of the three requests still gets an answer, an empty one, so no caller waits forever.
      for (const auto& [index, status] : answers) EXPECT_FALSE(status.has_value()) << index;
    }
    // Three requests give one record per worker, so the failure is logged once, not once per
    // request.
    EXPECT_EQ(log_.records(), before + 1);
  }
  EXPECT_NE(console_.str().find("loading the screening network failed"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------------------
// The composer's gate, with a stand-in for the worker that denies every text containing "bad"

class ComposerScreeningTest : public ::testing::Test {
 protected:
  template <typename F>
  auto onLoop(F fn) {
    // Runs fn on the loop thread and blocks the test thread for its result, so every read or write
    // of the gate happens on the loop. Capturing fn and result by reference is fine because get()
    // waits.
    std::promise<decltype(fn())> result;
    loop_.post([&] {
      if constexpr (std::is_void_v<decltype(fn())>) {
        fn();
        result.set_value();
      } else {
        result.set_value(fn());
      }
    });
    return result.get_future().get();
  }

  ComposerScreeningTest() {
    // The gate is built on the loop, with a 30 ms pause before a changed text is screened.
    loop_.post([this] {
      ComposerScreeningHooks hooks;
      hooks.screen = [this](std::string text) -> Task<std::optional<ScreeningStatus>> {
        // Each screened text is recorded, so tests can check how often and on what the gate asked.
        asked_.push_back(text);
        // The 1 ms sleep makes the answer arrive on a later turn of the loop, never inside the
        // call that asked.
        co_await core::sleepFor(std::chrono::milliseconds(1));
        co_return text.find("bad") != std::string::npos ? ScreeningStatus::Deny : ScreeningStatus::Allow;
      };
      // Tasks the gate starts are tied to signal_, so aborting it in the destructor stops them.
      hooks.run = [this](Task<void> task) { core::spawn(loop_.executor(), std::move(task), signal_); };
      hooks.changed = [this] { ++changes_; };
      gate_.emplace(loop_.executor(), signal_, std::move(hooks), std::chrono::milliseconds(30));
    });
    // This empty task is posted after the construction, so waiting for it also waits for gate_ to
    // exist, assuming the loop runs posts in order.
    onLoop([] {});
  }
  ~ComposerScreeningTest() override {
    // signal_ is aborted before the gate is reset, and both happen on the loop, so no running task
    // outlives the gate it uses.
    onLoop([this] {
      signal_.abort();
      gate_.reset();
    });
  }

  // Waits for a condition of the loop's state; a guard against hanging only.
  bool eventually(std::function<bool()> ready) {
    // The 60 second limit only stops a hang; each check runs on the loop, with 5 ms between
    // checks.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      if (onLoop(ready)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Settling waits for the current text's answer, and the status is read in the same coroutine
  // right after, before any later change.
  static Task<void> settleThenRead(ComposerScreening& gate, std::promise<ScreeningStatus>& status) {
    co_await gate.settle();
    status.set_value(gate.status());
  }

  core::CoreLoop loop_;
  core::AbortSignal signal_;
  std::optional<ComposerScreening> gate_;
  std::vector<std::string> asked_;
  int changes_ = 0;
};

TEST_F(ComposerScreeningTest, TheLatestTextWinsAndAChangeClearsTheFlag) {
  // A burst of typing is screened once, after the pause, as its last text.
  onLoop([this] {
    // The three changes arrive within one loop task, well inside the 30 ms pause.
    gate_->textChanged("b");
    gate_->textChanged("ba");
    gate_->textChanged("bad");
  });
  ASSERT_TRUE(eventually([this] { return gate_->denied(); }));
  // Only the last text of the burst was asked about; "b" and "ba" never reached the hook.
  EXPECT_EQ(onLoop([this] { return asked_; }), std::vector<std::string>{"bad"});
  EXPECT_EQ(onLoop([this] { return gate_->status(); }), ScreeningStatus::Deny);
  // A denial blocks both the Enter key and the send buttons.
  EXPECT_FALSE(onLoop([this] { return gate_->enterMaySend() || gate_->buttonsMaySend(); }));
  EXPECT_EQ(onLoop([this] { return gate_->toJson(); }), (json::object{{"status", "deny"}, {"denied", true}}));

  // A change clears the flag at once; the status stays until the new text is answered.
  onLoop([this] { gate_->textChanged("bad!"); });
  EXPECT_FALSE(onLoop([this] { return gate_->denied(); }));
  // The buttons follow the cleared flag at once, while Enter still follows the old Deny status
  // until the new answer comes.
  EXPECT_TRUE(onLoop([this] { return gate_->buttonsMaySend() && !gate_->enterMaySend(); }));
  ASSERT_TRUE(eventually([this] { return gate_->denied(); }));

  onLoop([this] { gate_->textChanged("fine now"); });
  // An Allow answer leaves the flag cleared.
  ASSERT_TRUE(eventually([this] { return gate_->status() == ScreeningStatus::Allow; }));
  EXPECT_FALSE(onLoop([this] { return gate_->denied(); }));
}

TEST_F(ComposerScreeningTest, SettlingScreensTheCurrentTextWithoutWaitingForThePause) {
  // The text change and the settle start in the same loop task, so settling begins before the
  // pause can end.
  auto settle = [this](std::string text) {
    std::promise<ScreeningStatus> status;
    loop_.post([&] {
      gate_->textChanged(text);
      // This is tied to signal_ like the gate's own tasks.
      core::spawn(loop_.executor(), settleThenRead(*gate_, status), signal_);
    });
    return status.get_future().get();
  };
  EXPECT_EQ(settle("a bad text"), ScreeningStatus::Deny);
  // A settled denial sets the flag, just like a screening after the pause.
  EXPECT_TRUE(onLoop([this] { return gate_->denied(); }));
  EXPECT_EQ(settle("a good text"), ScreeningStatus::Allow);
  // Nothing further is asked once the pause is over: the text was answered already (a check that can only
  // pass vacuously when the machine is slow, never fail).
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  // Exactly two texts were asked about, one per settle, and the pause that each textChanged
  // started did not ask again.
  EXPECT_EQ(onLoop([this] { return asked_; }), (std::vector<std::string>{"a bad text", "a good text"}));
}

}  // namespace
}  // namespace velmora::messaging
