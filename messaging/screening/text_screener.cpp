/*
 * Turns a composer text into an allow or deny verdict. Vocabulary lower-cases the text with ICU
 * and marks which entries occur as whole words. ScreeningNetwork feeds those 0/1 flags through one
 * sigmoid hidden layer into a single sigmoid output. Both are parsed from JSON with strict shape
 * checks, and every failure raises ScreeningDataError with a description of where it happened.
 * TextScreener pairs the two and refuses a vocabulary whose size differs from the network's input
 * count.
 */
#include "messaging/screening/text_screener.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <string>

namespace velmora::messaging {

namespace json = boost::json;

namespace {

// UTF-8 to UTF-16; bytes that are not UTF-8 become U+FFFD, which is no letter.
std::u16string toUtf16(std::string_view text) {
  // Each UTF-8 byte yields at most one UTF-16 unit, so this size normally fits; if ICU still
  // reports overflow, it gives the length needed and the loop retries.
  std::u16string out(text.size() + 1, u'\0');
  for (;;) {
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    // Any other ICU failure yields an empty text, which matches no entry.
    if (U_FAILURE(error)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

// The full, language-independent lower-case mapping (what a browser's toLowerCase gives).
std::u16string lowered(std::string_view text) {
  const std::u16string source = toUtf16(text);
  // Lower-casing can lengthen a text (U+0130 becomes two units), so some slack is added; on
  // overflow, ICU reports the exact length and the loop retries with that size.
  std::u16string out(source.size() + 8, u'\0');
  for (;;) {
    UErrorCode error = U_ZERO_ERROR;
    const int32_t length = u_strToLower(out.data(), static_cast<int32_t>(out.size()), source.data(),
                                        static_cast<int32_t>(source.size()), "", &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // On another failure the text is matched without lower-casing, so matching becomes
    // case-sensitive.
    if (U_FAILURE(error)) return source;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
}

bool isWordCodePoint(UChar32 c) {
  // In ASCII, letters, digits and the underscore count as word characters; beyond ASCII only
  // letters do, so non-ASCII digits and combining marks end a word.
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  return u_isalpha(c);  // a letter of any script (general category L)
}

// One flag per UTF-16 unit (both units of a surrogate pair carry their code point's flag), so a boundary
// never falls inside a character.
std::vector<std::uint8_t> wordFlags(const std::u16string& text) {
  std::vector<std::uint8_t> flags(text.size());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U16_NEXT advances i by one or two units; an unpaired surrogate comes back as itself, and it
    // is no letter.
    U16_NEXT(text.data(), i, length, c);
    const std::uint8_t word = isWordCodePoint(c) ? 1 : 0;
    for (int32_t k = start; k < i; ++k) flags[static_cast<std::size_t>(k)] = word;
  }
  return flags;
}

double sigmoid(double s) { return 1.0 / (1.0 + std::exp(-s)); }

const json::value& member(const json::object& object, std::string_view name, std::string_view where) {
  const auto* found = object.if_contains(name);
  if (!found) throw ScreeningDataError(std::string(where) + " has no member \"" + std::string(name) + "\"");
  return *found;
}

const json::object& objectOf(const json::value& value, std::string_view where) {
  if (!value.is_object()) throw ScreeningDataError(std::string(where) + " is not an object");
  return value.as_object();
}

double numberOf(const json::value& value, std::string_view where) {
  if (!value.is_number()) throw ScreeningDataError(std::string(where) + " is not a number");
  return value.to_number<double>();
}

std::size_t sizeOf(const json::value& value, std::string_view where) {
  if (!value.is_int64() && !value.is_uint64())
    throw ScreeningDataError(std::string(where) + " is not a size");
  const auto size = value.to_number<std::int64_t>();
  // Only integers count as sizes; the range 1 to 1,000,000 rejects, for example, 0 or 2,000,000
  // before any layer is allocated.
  if (size < 1 || size > 1'000'000) throw ScreeningDataError(std::string(where) + " is out of range");
  return static_cast<std::size_t>(size);
}

// A unit of a layer: {bias, weights: {"0": w, ..., "<n - 1>": w}}.
ScreeningNetwork::Unit unitOf(const json::object& layer, std::size_t index, std::size_t inputs,
                              std::string_view where) {
  // Units and weights are keyed by decimal index text, so unit 3 is looked up as "3" and its
  // weights as "0" to "<inputs - 1>"; together with the count check, this means no other keys can
  // be present.
  const auto name = std::to_string(index);
  const std::string at = std::string(where) + " unit " + name;
  const auto& unit = objectOf(member(layer, name, where), at);
  ScreeningNetwork::Unit out;
  out.bias = numberOf(member(unit, "bias", at), at + " bias");
  const auto& weights = objectOf(member(unit, "weights", at), at + " weights");
  if (weights.size() != inputs) throw ScreeningDataError(at + " does not have one weight per input");
  out.weights.reserve(inputs);
  for (std::size_t i = 0; i < inputs; ++i) {
    out.weights.push_back(numberOf(member(weights, std::to_string(i), at + " weights"), at + " weight"));
  }
  return out;
}

json::value parsed(std::string_view text, std::string_view what) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  // A parse failure is reported with Boost.JSON's message inside a ScreeningDataError.
  if (ec) throw ScreeningDataError(std::string(what) + " is not JSON: " + ec.message());
  return value;
}

}  // namespace

std::string_view statusText(ScreeningStatus status) {
  // Any status other than Deny prints as "allow".
  return status == ScreeningStatus::Deny ? "deny" : "allow";
}

std::string lowerCased(std::string_view text) {
  const std::u16string lower = lowered(text);
  // Three UTF-8 bytes per UTF-16 unit covers the worst case (a surrogate pair takes four bytes for
  // two units), plus one for the terminator.
  std::string out(lower.size() * 3 + 1, '\0');
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, lower.data(),
              static_cast<int32_t>(lower.size()), &error);
  // If the conversion fails, the original text is returned unchanged.
  if (U_FAILURE(error)) return std::string(text);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

ScreeningStatus statusOf(double output) {
  // Exactly 0.5 counts as Allow; since the output is a sigmoid, 0.5 means the final sum was 0.
  return output > 0.5 ? ScreeningStatus::Deny : ScreeningStatus::Allow;
}

// ---------------------------------------------------------------------------------------------------------
// Vocabulary

Vocabulary::Vocabulary(std::vector<std::string> entries) : entries_(std::move(entries)) {
  // lowered_ stays index-aligned with entries_; empty entries are kept apart because they have no
  // first unit to bucket by.
  lowered_.reserve(entries_.size());
  for (const auto& entry : entries_) lowered_.push_back(lowered(entry));
  for (std::uint32_t i = 0; i < lowered_.size(); ++i) {
    if (lowered_[i].empty()) {
      empty_.push_back(i);
    } else {
      order_.push_back(i);
    }
  }
  // Grouped by first unit, in index order within a group (the sort is stable).
  std::stable_sort(order_.begin(), order_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return lowered_[a][0] < lowered_[b][0]; });
  for (std::uint32_t k = 0; k < order_.size(); ++k) {
    const char16_t first = lowered_[order_[k]][0];
    // Buckets are runs of order_ that share a first unit, in ascending order, which the
    // lower_bound in matches relies on. For example, lowered entries "ab", "c" and "ax" at indices
    // 0, 1 and 2 give order 0, 2, 1 and buckets {a, 0, 2} and {c, 2, 3}.
    if (buckets_.empty() || buckets_.back().first != first) buckets_.push_back({first, k, k});
    buckets_.back().end = k + 1;
  }
}

Vocabulary Vocabulary::fromJson(std::string_view text) {
  const auto value = parsed(text, "the vocabulary");
  if (!value.is_array()) throw ScreeningDataError("the vocabulary is not an array");
  std::vector<std::string> entries;
  entries.reserve(value.as_array().size());
  for (const auto& entry : value.as_array()) {
    if (!entry.is_string()) throw ScreeningDataError("a vocabulary entry is not a text");
    entries.emplace_back(entry.as_string());
  }
  // An empty list is refused; it could never equal the network's input size, which must be at
  // least 1.
  if (entries.empty()) throw ScreeningDataError("the vocabulary is empty");
  return Vocabulary(std::move(entries));
}

std::vector<std::uint32_t> Vocabulary::matches(std::string_view text) const {
  const std::u16string lower = lowered(text);
  const std::vector<std::uint8_t> word = wordFlags(lower);
  const std::size_t n = lower.size();
  // A boundary is a position where the word flag differs between the unit before and the unit
  // after, with both ends of the text counting as non-word. For example, in "hi, bob" the
  // boundaries are 0, 2, 4 and 7.
  auto boundary = [&](std::size_t p) {
    const bool before = p > 0 && word[p - 1];
    const bool after = p < n && word[p];
    return before != after;
  };

  std::vector<std::uint8_t> hit(entries_.size(), 0);
  bool any_boundary = false;
  for (std::size_t p = 0; p <= n; ++p) {
    if (!boundary(p)) continue;
    any_boundary = true;
    // The end of the text can close a match but never start one.
    if (p == n) break;
    // Only entries starting with this unit can match here; a match must end on a boundary too.
    const auto bucket = std::lower_bound(buckets_.begin(), buckets_.end(), lower[p],
                                         [](const Bucket& b, char16_t unit) { return b.first < unit; });
    if (bucket == buckets_.end() || bucket->first != lower[p]) continue;
    for (std::uint32_t k = bucket->begin; k < bucket->end; ++k) {
      const std::uint32_t index = order_[k];
      const std::u16string& entry = lowered_[index];
      // An entry that has already matched is not tested again, and one longer than the rest of the
      // text cannot fit.
      if (hit[index] || p + entry.size() > n) continue;
      if (lower.compare(p, entry.size(), entry) == 0 && boundary(p + entry.size())) hit[index] = 1;
    }
  }
  if (any_boundary) {
    // Empty entries count as present in any text that has at least one word character, and in no
    // other text.
    for (const auto index : empty_) hit[index] = 1;
  }

  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < hit.size(); ++i) {
    if (hit[i]) out.push_back(i);
  }
  return out;
}

std::vector<std::uint8_t> Vocabulary::vectorize(std::string_view text) const {
  std::vector<std::uint8_t> out(entries_.size(), 0);
  // The result has one flag per vocabulary entry, in index order, which is the input layout the
  // network's byte evaluate expects.
  for (const auto index : matches(text)) out[index] = 1;
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Network

ScreeningNetwork::ScreeningNetwork(std::size_t inputs, std::vector<Unit> hidden, Unit output)
    : inputs_(inputs), output_bias_(output.bias), output_weights_(std::move(output.weights)) {
  // An empty hidden layer is refused here as well as a mismatched output unit.
  if (hidden.empty() || output_weights_.size() != hidden.size()) {
    throw ScreeningDataError("the output unit does not have one weight per hidden unit");
  }
  const std::size_t h = hidden.size();
  // by_input_ is input-major: row i holds input i's weight for each hidden unit, so evaluate adds
  // one contiguous row per active input.
  by_input_.assign(inputs_ * h, 0.0);
  for (std::size_t j = 0; j < h; ++j) {
    if (hidden[j].weights.size() != inputs_) {
      throw ScreeningDataError("a hidden unit does not have one weight per input");
    }
    hidden_bias_.push_back(hidden[j].bias);
    for (std::size_t i = 0; i < inputs_; ++i) by_input_[i * h + j] = hidden[j].weights[i];
  }
}

ScreeningNetwork ScreeningNetwork::fromJson(std::string_view text) {
  const auto value = parsed(text, "the network");
  const auto& root = objectOf(value, "the network");
  const auto& sizes = member(root, "sizes", "the network");
  if (!sizes.is_array() || sizes.as_array().size() != 3) {
    throw ScreeningDataError("the network's sizes are not three layer sizes");
  }
  const std::size_t inputs = sizeOf(sizes.as_array()[0], "the input size");
  const std::size_t hidden = sizeOf(sizes.as_array()[1], "the hidden size");
  if (sizeOf(sizes.as_array()[2], "the output size") != 1)
    throw ScreeningDataError("the network has not one output");
  const auto& activation = member(root, "activation", "the network");
  if (!activation.is_string() || activation.as_string() != "sigmoid") {
    throw ScreeningDataError("the network's activation is not sigmoid");
  }
  const auto& layers = member(root, "layers", "the network");
  if (!layers.is_array() || layers.as_array().size() != 3)
    throw ScreeningDataError("the network has not three layers");
  // The input layer's members are counted but never read; only the hidden and output units carry
  // weights.
  const auto& input_layer = objectOf(layers.as_array()[0], "the input layer");
  // Layer sizes are checked against `sizes` before any unit is read, so a missing or extra unit
  // fails here.
  if (input_layer.size() != inputs) throw ScreeningDataError("the input layer does not match the input size");
  const auto& hidden_layer = objectOf(layers.as_array()[1], "the hidden layer");
  if (hidden_layer.size() != hidden)
    throw ScreeningDataError("the hidden layer does not match the hidden size");
  const auto& output_layer = objectOf(layers.as_array()[2], "the output layer");
  if (output_layer.size() != 1) throw ScreeningDataError("the output layer has not one unit");

  std::vector<Unit> units;
  units.reserve(hidden);
  for (std::size_t j = 0; j < hidden; ++j)
    units.push_back(unitOf(hidden_layer, j, inputs, "the hidden layer"));
  auto output = unitOf(output_layer, 0, hidden, "the output layer");
  return ScreeningNetwork(inputs, std::move(units), std::move(output));
}

double ScreeningNetwork::evaluate(std::span<const std::uint32_t> active) const {
  const std::size_t h = hidden_bias_.size();
  // s_j = bias_j + the weights of the inputs that are 1, added in input order (an input of 0 adds nothing).
  double sums[64];
  std::vector<double> big;
  double* s = sums;
  if (h > std::size(sums)) {
    big.resize(h);
    s = big.data();
  }
  for (std::size_t j = 0; j < h; ++j) s[j] = hidden_bias_[j];
  for (const auto i : active) {
    // An index at or beyond the input count is skipped rather than read.
    if (i >= inputs_) continue;
    const double* w = &by_input_[static_cast<std::size_t>(i) * h];
    for (std::size_t j = 0; j < h; ++j) s[j] += w[j];
  }
  double out = output_bias_;
  // The output is sigmoid(output bias + Σ w_j·sigmoid(s_j)); with no active inputs, each s_j is
  // just its bias.
  for (std::size_t j = 0; j < h; ++j) out += output_weights_[j] * sigmoid(s[j]);
  return sigmoid(out);
}

double ScreeningNetwork::evaluate(std::span<const std::uint8_t> inputs) const {
  std::vector<std::uint32_t> active;
  // Only nonzero entries become active indexes, so any nonzero byte counts as 1.
  for (std::uint32_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i]) active.push_back(i);
  }
  return evaluate(active);
}

// ---------------------------------------------------------------------------------------------------------

TextScreener::TextScreener(Vocabulary vocabulary, ScreeningNetwork network)
    : vocabulary_(std::move(vocabulary)), network_(std::move(network)) {
  // A screener is only ever built with matching sizes; loadTextScreener reaches this check after
  // both files have parsed.
  if (vocabulary_.size() != network_.inputs()) {
    throw ScreeningDataError("the vocabulary has " + std::to_string(vocabulary_.size()) +
                             " entries but the network takes " + std::to_string(network_.inputs()) +
                             " inputs");
  }
}

}  // namespace velmora::messaging
