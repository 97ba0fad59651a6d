// Builds the screening network's two data files from the labelled corpus beside this file: the vocabulary
// ("vocabulary.json") and a network of one hidden layer trained by plain backpropagation with momentum
// ("behavior.json"). The same corpus always gives the same bytes: a fixed-seed generator draws the first
// weights and the samples are visited in a fixed order. Texts are vectorised by the client's own
// Vocabulary, so training sees exactly what the composer will.
//
// usage: velmora_screening_train CORPUS_DIR OUT_DIR [--check]
//   --check: write nothing; fail unless OUT_DIR already holds exactly what this corpus gives.
//
// The corpus:
//   vocabulary.txt   the entries in input order, under section lines "[strong]", "[mild]" and "[context]"
//   *.tsv            hand-written texts: "allow<TAB>text" or "deny<TAB>text"; every fifth labelled line of
//                    each file is held out of training and used to measure the result
//   templates.tsv    "label<TAB>en|ru<TAB>text with {strong} or {mild}": each becomes one training text per
//                    entry of that kind and language (the templates of one kind, language and label take
//                    turns, three for each entry), and as many times its carrier without the entry, labelled
//                    allow (so the carrier's own words do not learn the label of what is put in); a
//                    {context} slot takes a context entry of either language, a different one each time
// Hand-written training texts count three times, so the generated ones do not drown them.
// Lines starting with "#" and empty lines are skipped everywhere.

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "messaging/screening/text_screener.h"

namespace fs = std::filesystem;
using velmora::messaging::ScreeningNetwork;
using velmora::messaging::Vocabulary;

namespace {

constexpr std::size_t kInputs = 326;
constexpr std::size_t kHidden = 32;
// The training options recorded in the network file; the trainer uses the first five.
constexpr int kIterations = 10000;
constexpr double kErrorThresh = 0.005;
constexpr int kLogPeriod = 1000;
constexpr double kLearningRate = 0.3;
constexpr double kMomentum = 0.1;
constexpr std::uint64_t kSeed = 0x5eed5c4ee9ULL;
constexpr int kHoldOutEvery = 5;
constexpr int kHandWrittenWeight = 3;
constexpr std::size_t kTemplatesPerEntry = 3;

struct Entry {
  std::string text;
  std::string kind;  // strong, mild, context
  bool russian = false;
};

struct Text {
  std::string text;
  bool deny = false;
  std::string source;  // file:line, for the report
};

std::vector<std::string> readLines(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool skipped(const std::string& line) { return line.empty() || line.starts_with('#'); }

bool hasNonAscii(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

bool labelOf(const std::string& label, const std::string& where) {
  if (label == "deny") return true;
  if (label == "allow") return false;
  throw std::runtime_error(where + ": the label must be allow or deny");
}

std::vector<Entry> readVocabulary(const fs::path& file) {
  std::vector<Entry> entries;
  std::string kind;
  std::set<std::string> seen;
  const auto lines = readLines(file);
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const auto& line = lines[n];
    const std::string where = file.filename().string() + ":" + std::to_string(n + 1);
    if (skipped(line)) continue;
    if (line == "[strong]" || line == "[mild]" || line == "[context]") {
      kind = line.substr(1, line.size() - 2);
      continue;
    }
    if (kind.empty()) throw std::runtime_error(where + ": an entry before any section");
    if (line.front() == ' ' || line.back() == ' ')
      throw std::runtime_error(where + ": blanks around the entry");
    if (!seen.insert(line).second) throw std::runtime_error(where + ": \"" + line + "\" is listed twice");
    entries.push_back({line, kind, hasNonAscii(line)});
  }
  if (entries.size() != kInputs) {
    throw std::runtime_error("the vocabulary has " + std::to_string(entries.size()) + " entries, not " +
                             std::to_string(kInputs));
  }
  return entries;
}

// Each entry must be lower case and find itself (an entry that starts or ends with a character that is no
// word character could never match between blanks).
void checkEntries(const std::vector<Entry>& entries, const Vocabulary& vocabulary) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto found = vocabulary.matches(entries[i].text);
    if (std::find(found.begin(), found.end(), i) == found.end()) {
      throw std::runtime_error("\"" + entries[i].text + "\" does not match itself");
    }
    if (velmora::messaging::lowerCased(entries[i].text) != entries[i].text) {
      throw std::runtime_error("\"" + entries[i].text + "\" is not in lower case");
    }
  }
}

struct Corpus {
  std::vector<Text> train;
  std::vector<Text> held_out;
};

Corpus readCorpus(const fs::path& dir, const std::vector<Entry>& entries) {
  Corpus corpus;
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(dir)) {
    if (item.path().extension() == ".tsv" && item.path().filename() != "templates.tsv")
      files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const auto lines = readLines(file);
    int labelled = 0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
      if (skipped(lines[n])) continue;
      const std::string where = file.filename().string() + ":" + std::to_string(n + 1);
      const auto parts = splitTabs(lines[n]);
      if (parts.size() != 2 || parts[1].empty())
        throw std::runtime_error(where + ": expected label<TAB>text");
      Text text{parts[1], labelOf(parts[0], where), where};
      if (++labelled % kHoldOutEvery == 0) {
        corpus.held_out.push_back(std::move(text));
      } else {
        for (int k = 0; k < kHandWrittenWeight; ++k) corpus.train.push_back(text);
      }
    }
  }
  // Templates of one kind, language and label take turns: each entry goes into kTemplatesPerEntry of them.
  struct Template {
    bool deny, russian;
    std::string kind, text, where;
  };
  std::vector<Template> templates;
  const auto lines = readLines(dir / "templates.tsv");
  for (std::size_t n = 0; n < lines.size(); ++n) {
    if (skipped(lines[n])) continue;
    const std::string where = "templates.tsv:" + std::to_string(n + 1);
    const auto parts = splitTabs(lines[n]);
    if (parts.size() != 3 || (parts[1] != "en" && parts[1] != "ru")) {
      throw std::runtime_error(where + ": expected label<TAB>en|ru<TAB>text");
    }
    std::string kind;
    for (const char* k : {"strong", "mild"}) {
      if (parts[2].find("{" + std::string(k) + "}") != std::string::npos) kind = k;
    }
    if (kind.empty()) throw std::runtime_error(where + ": no {strong} or {mild} in the template");
    templates.push_back({labelOf(parts[0], where), parts[1] == "ru", kind, parts[2], where});
  }
  std::vector<std::string> contexts;
  for (const auto& entry : entries) {
    if (entry.kind == "context") contexts.push_back(entry.text);
  }
  std::size_t filled = 0;
  for (std::size_t t = 0; t < templates.size(); ++t) {
    const auto& tp = templates[t];
    auto same_group = [&tp](const Template& other) {
      return other.deny == tp.deny && other.russian == tp.russian && other.kind == tp.kind;
    };
    const auto group =
        static_cast<std::size_t>(std::count_if(templates.begin(), templates.end(), same_group));
    const auto turn =
        static_cast<std::size_t>(std::count_if(templates.begin(), templates.begin() + t, same_group));
    const std::string slot = "{" + tp.kind + "}";
    std::size_t ordinal = 0;
    for (const auto& entry : entries) {
      if (entry.kind != tp.kind || entry.russian != tp.russian) continue;
      if ((ordinal++ + turn) % group >= std::min(kTemplatesPerEntry, group)) continue;
      std::string text = tp.text;
      if (const auto at = text.find("{context}"); at != std::string::npos) {
        text.replace(at, 9, contexts[filled++ * 13 % contexts.size()]);
      }
      const auto at = text.find(slot);
      std::string carrier = text;
      carrier.erase(at, slot.size());
      text.replace(at, slot.size(), entry.text);
      corpus.train.push_back({text, tp.deny, tp.where});
      corpus.train.push_back({carrier, false, tp.where});
    }
  }
  return corpus;
}

// splitmix64: the same numbers on every machine, unlike the standard distributions.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

struct Sample {
  std::vector<std::uint32_t> active;
  double target;
};

// One hidden layer of sigmoid units and one sigmoid output; weights by [unit][input].
class Trainer {
 public:
  explicit Trainer(Random& random) {
    auto weight = [&random] { return random.unit() * 0.4 - 0.2; };
    for (auto& w : hidden_w_) w = weight();
    for (auto& b : hidden_b_) b = weight();
    for (auto& w : out_w_) w = weight();
    out_b_ = weight();
  }

  double output(const std::vector<std::uint32_t>& active) {
    for (std::size_t j = 0; j < kHidden; ++j) {
      double s = hidden_b_[j];
      for (const auto i : active) s += hidden_w_[j * kInputs + i];
      h_[j] = 1.0 / (1.0 + std::exp(-s));
    }
    double s = out_b_;
    for (std::size_t j = 0; j < kHidden; ++j) s += out_w_[j] * h_[j];
    return 1.0 / (1.0 + std::exp(-s));
  }

  // One step of backpropagation on one sample; returns its squared error.
  double learn(const Sample& sample) {
    const double y = output(sample.active);
    const double error = sample.target - y;
    const double delta_out = error * y * (1 - y);
    double delta_hidden[kHidden];
    for (std::size_t j = 0; j < kHidden; ++j) delta_hidden[j] = delta_out * out_w_[j] * h_[j] * (1 - h_[j]);

    for (std::size_t j = 0; j < kHidden; ++j) {
      const double change = kLearningRate * delta_out * h_[j] + kMomentum * out_change_[j];
      out_change_[j] = change;
      out_w_[j] += change;
    }
    out_b_ += kLearningRate * delta_out;

    std::fill(x_.begin(), x_.end(), 0.0);
    for (const auto i : sample.active) x_[i] = 1.0;
    for (std::size_t j = 0; j < kHidden; ++j) {
      const double step = kLearningRate * delta_hidden[j];
      double* w = &hidden_w_[j * kInputs];
      double* c = &hidden_change_[j * kInputs];
      for (std::size_t i = 0; i < kInputs; ++i) {
        const double change = step * x_[i] + kMomentum * c[i];
        c[i] = change;
        w[i] += change;
      }
      hidden_b_[j] += step;
    }
    return error * error;
  }

  // "behavior.json", numbers in their shortest exact form.
  std::string toJson() const {
    std::string out =
        "{\"sizes\":[" + std::to_string(kInputs) + "," + std::to_string(kHidden) + ",1],\"layers\":[{";
    for (std::size_t i = 0; i < kInputs; ++i) out += (i ? ",\"" : "\"") + std::to_string(i) + "\":{}";
    out += "},{";
    for (std::size_t j = 0; j < kHidden; ++j) {
      out += (j ? ",\"" : "\"") + std::to_string(j) +
             "\":" + unitJson(hidden_b_[j], &hidden_w_[j * kInputs], kInputs);
    }
    out += "},{\"0\":" + unitJson(out_b_, out_w_.data(), kHidden) + "}]";
    out += ",\"activation\":\"sigmoid\",\"inputLookup\":false,\"outputLookup\":false";
    out += ",\"trainOpts\":{\"iterations\":" + std::to_string(kIterations) +
           ",\"errorThresh\":" + number(kErrorThresh) +
           ",\"log\":true,\"logPeriod\":" + std::to_string(kLogPeriod) +
           ",\"learningRate\":" + number(kLearningRate) + ",\"momentum\":" + number(kMomentum) +
           ",\"callbackPeriod\":10,\"beta1\":0.9,\"beta2\":0.999,\"epsilon\":1e-08}}\n";
    return out;
  }

 private:
  static std::string number(double value) {
    char buf[32];
    const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
  }

  static std::string unitJson(double bias, const double* weights, std::size_t n) {
    std::string out = "{\"bias\":" + number(bias) + ",\"weights\":{";
    for (std::size_t i = 0; i < n; ++i)
      out += (i ? ",\"" : "\"") + std::to_string(i) + "\":" + number(weights[i]);
    return out + "}}";
  }

  std::vector<double> hidden_w_ = std::vector<double>(kHidden * kInputs);
  std::vector<double> hidden_change_ = std::vector<double>(kHidden * kInputs, 0.0);
  std::vector<double> hidden_b_ = std::vector<double>(kHidden);
  std::vector<double> out_w_ = std::vector<double>(kHidden);
  std::vector<double> out_change_ = std::vector<double>(kHidden, 0.0);
  double out_b_ = 0;
  std::vector<double> h_ = std::vector<double>(kHidden);
  std::vector<double> x_ = std::vector<double>(kInputs);
};

std::string vocabularyJson(const std::vector<Entry>& entries) {
  std::string out = "[\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += "  " + boost::json::serialize(boost::json::string(entries[i].text)) +
           (i + 1 < entries.size() ? ",\n" : "\n");
  }
  return out + "]\n";
}

struct Score {
  int right = 0, total = 0, denied_right = 0, denied = 0, allowed_right = 0, allowed = 0;
  void add(bool deny, bool said_deny) {
    ++total;
    right += deny == said_deny;
    (deny ? denied : allowed) += 1;
    (deny ? denied_right : allowed_right) += deny == said_deny;
  }
  std::string text() const {
    std::ostringstream out;
    out.precision(1);
    out << std::fixed << 100.0 * right / std::max(total, 1) << "% of " << total << " (abusive "
        << denied_right << "/" << denied << ", acceptable " << allowed_right << "/" << allowed << ")";
    return out.str();
  }
};

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (argc == 4 && std::string(argv[3]) != "--check") || argc > 4) {
    std::cerr << "usage: velmora_screening_train CORPUS_DIR OUT_DIR [--check]\n";
    return 2;
  }
  try {
    const fs::path corpus_dir = argv[1];
    const fs::path out_dir = argv[2];
    const bool check = argc == 4;

    const auto entries = readVocabulary(corpus_dir / "vocabulary.txt");
    std::vector<std::string> texts;
    for (const auto& e : entries) texts.push_back(e.text);
    const Vocabulary vocabulary(texts);
    checkEntries(entries, vocabulary);
    const auto corpus = readCorpus(corpus_dir, entries);

    std::vector<Sample> samples;
    samples.reserve(corpus.train.size());
    for (const auto& t : corpus.train) samples.push_back({vocabulary.matches(t.text), t.deny ? 1.0 : 0.0});
    Random random(kSeed);
    // A fixed shuffle, so that the generated texts do not come in long runs of one label.
    for (std::size_t i = samples.size(); i > 1; --i) std::swap(samples[i - 1], samples[random.below(i)]);

    Trainer trainer(random);
    double error = 1;
    int iteration = 0;
    while (iteration < kIterations && error >= kErrorThresh) {
      double sum = 0;
      for (const auto& sample : samples) sum += trainer.learn(sample);
      error = sum / static_cast<double>(samples.size());
      ++iteration;
      if (iteration % kLogPeriod == 0)
        std::cerr << "iterations: " << iteration << ", training error: " << error << '\n';
    }

    Score train_score, held_score;
    for (const auto& t : corpus.train)
      train_score.add(t.deny, trainer.output(vocabulary.matches(t.text)) > 0.5);
    for (const auto& t : corpus.held_out) {
      const bool said_deny = trainer.output(vocabulary.matches(t.text)) > 0.5;
      held_score.add(t.deny, said_deny);
      if (said_deny != t.deny) std::cout << "held out, judged wrongly: " << t.source << " " << t.text << '\n';
    }
    std::cout << "trained in " << iteration << " iterations to a training error of " << error << '\n'
              << "training samples: " << train_score.text() << '\n'
              << "held-out texts: " << held_score.text() << '\n';

    const std::string vocabulary_json = vocabularyJson(entries);
    const std::string network_json = trainer.toJson();
    // What the client will load must give what the trainer measured.
    const auto reloaded = ScreeningNetwork::fromJson(network_json);
    for (const auto& t : corpus.held_out) {
      const auto active = vocabulary.matches(t.text);
      if ((reloaded.evaluate(active) > 0.5) != (trainer.output(active) > 0.5)) {
        throw std::runtime_error("the written network judges \"" + t.text + "\" differently");
      }
    }
    if (Vocabulary::fromJson(vocabulary_json).size() != kInputs)
      throw std::runtime_error("the vocabulary did not round-trip");

    if (check) {
      const bool same = readFile(out_dir / "vocabulary.json") == vocabulary_json &&
                        readFile(out_dir / "behavior.json") == network_json;
      std::cout << (same ? "the data files are what the corpus gives\n"
                         : "the data files differ from what the corpus gives\n");
      return same ? 0 : 1;
    }
    fs::create_directories(out_dir);
    std::ofstream(out_dir / "vocabulary.json", std::ios::binary | std::ios::trunc) << vocabulary_json;
    std::ofstream(out_dir / "behavior.json", std::ios::binary | std::ios::trunc) << network_json;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "velmora_screening_train: " << e.what() << '\n';
    return 1;
  }
}
