#pragma once

// Outgoing text screening: a text becomes a vector of 0/1 inputs, one per vocabulary entry that occurs in it
// as a whole word, which a small feed-forward network (one hidden layer, sigmoid units, one output) judges.
// Nothing here knows threads: the screening worker owns one TextScreener and asks it one text at a time, and
// the trainer in tools/ vectorises its corpus with the same Vocabulary so that training and use agree.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::messaging {

enum class ScreeningStatus { Allow, Deny };

// "allow" or "deny".
std::string_view statusText(ScreeningStatus status);

// "deny" only above one half: an output of exactly 0.5 allows the text.
ScreeningStatus statusOf(double output);

// The text in lower case, as the vocabulary compares it (the full mapping of every script, no language's
// special rules).
std::string lowerCased(std::string_view text);

// A data file that cannot be read or does not have the expected shape.
class ScreeningDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The fixed list of words and short phrases; an entry's position is its input index.
//
// An entry counts when it occurs in the lower-cased text, taken literally, with a word boundary at both of
// its ends. A boundary lies between two characters of which exactly one is a word character, the start and
// the end of the text counting as non-word characters. Word characters are the ASCII digits, "_" and the
// letters of every script, so a Russian entry between blanks counts just like an English one, and an entry
// inside a longer word (Latin or Cyrillic) does not.
class Vocabulary {
 public:
  explicit Vocabulary(std::vector<std::string> entries);
  // "vocabulary.json": a JSON array of texts. Throws ScreeningDataError.
  static Vocabulary fromJson(std::string_view json);

  std::size_t size() const { return entries_.size(); }
  const std::string& entry(std::size_t index) const { return entries_[index]; }

  // The indexes of the entries that occur in `text`, ascending, each once.
  std::vector<std::uint32_t> matches(std::string_view text) const;
  // The whole input vector: 1 at every index of matches(text), else 0.
  std::vector<std::uint8_t> vectorize(std::string_view text) const;

 private:
  struct Bucket {
    char16_t first;            // the first UTF-16 unit the bucket's entries start with
    std::uint32_t begin, end;  // a range of order_
  };

  std::vector<std::string> entries_;  // as given (UTF-8)
  std::vector<std::u16string> lowered_;
  std::vector<std::uint32_t> order_;  // entry indexes grouped by their first unit
  std::vector<Bucket> buckets_;       // sorted by `first`
  std::vector<std::uint32_t> empty_;  // entries with no characters: they match at any boundary
};

// The network of "behavior.json": `inputs` inputs, `hidden` sigmoid units, one sigmoid output.
class ScreeningNetwork {
 public:
  struct Unit {
    double bias = 0;
    std::vector<double> weights;
  };
  ScreeningNetwork(std::size_t inputs, std::vector<Unit> hidden, Unit output);
  // Throws ScreeningDataError unless the JSON has the sizes, layers and activation the network needs.
  static ScreeningNetwork fromJson(std::string_view json);

  std::size_t inputs() const { return inputs_; }
  std::size_t hidden() const { return hidden_bias_.size(); }

  // y for the input vector whose 1s are at `active` (ascending); every other input is 0.
  double evaluate(std::span<const std::uint32_t> active) const;
  // y for a whole 0/1 vector of inputs() values.
  double evaluate(std::span<const std::uint8_t> inputs) const;

 private:
  std::size_t inputs_;
  std::vector<double> hidden_bias_;
  std::vector<double> by_input_;  // the hidden weights by input: [input * hidden + unit]
  double output_bias_;
  std::vector<double> output_weights_;
};

// The vocabulary and the network together; their sizes agree.
class TextScreener {
 public:
  TextScreener(Vocabulary vocabulary, ScreeningNetwork network);

  double output(std::string_view text) const { return network_.evaluate(vocabulary_.matches(text)); }
  ScreeningStatus screen(std::string_view text) const { return statusOf(output(text)); }

  const Vocabulary& vocabulary() const { return vocabulary_; }
  const ScreeningNetwork& network() const { return network_; }

 private:
  Vocabulary vocabulary_;
  ScreeningNetwork network_;
};

}  // namespace velmora::messaging
