/*
 * Turns message markup into a small JSON tree of strings and kept elements, each element an object
 * with "tag", "children" and at most href, target, rel and style, and writes that tree back out as
 * escaped markup or as plain text. A single pass parser keeps a stack of open elements: elements
 * outside the kept set are unwrapped into their parent, code and control elements are dropped with
 * their content, and entities are decoded into the strings. Optionally, addresses in the tree's
 * plain strings are turned into links, using the same linkTarget test that callers can apply to
 * single words. trimmedHtml checks the parsed text for blankness but trims the raw markup it was
 * given.
 */
#include "messaging/message_text.h"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <cctype>
#include <optional>
#include <vector>

namespace velmora::messaging {

namespace json = boost::json;

namespace {

// Only these elements survive as nodes; close() splices the children of any other element into its
// parent.
constexpr std::array<std::string_view, 10> kKeptTags{"b",   "i", "em", "strong", "u",
                                                     "del", "a", "p",  "br",     "span"};
// Elements whose content is code, data or controls rather than text: dropped whole.
constexpr std::array<std::string_view, 12> kDroppedTags{"script",   "style",    "template", "iframe",
                                                        "object",   "embed",    "svg",      "math",
                                                        "noscript", "textarea", "select",   "head"};
// Void elements never take content and are never pushed on the stack; of these only br leaves a
// node.
constexpr std::array<std::string_view, 14> kVoidTags{"br",     "img",   "hr",   "input", "meta",
                                                     "link",   "area",  "base", "col",   "embed",
                                                     "source", "track", "wbr",  "param"};
// The only style properties safeStyle lets through; every other declaration is dropped.
constexpr std::array<std::string_view, 5> kStyleProperties{"color", "background-color", "font-weight",
                                                           "font-style", "text-decoration"};
// Elements open at once. Deeper markup is dropped (its text stays): the tree is walked recursively here and
// by the views, and a message of nothing but opening tags must not exhaust the stack.
constexpr std::size_t kMaxNesting = 64;

template <std::size_t N>
bool among(const std::array<std::string_view, N>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

// Byte-wise std::tolower, used for tag names, attribute names, schemes and style properties.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// NUL, values past U+10FFFF and surrogate halves become U+FFFD. For example 0xE9 takes the
// two-byte branch: 0xC0|3 gives 0xC3 and 0x80|0x29 gives 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Character references; an unknown or malformed one stays as written.
std::string decodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto end = text.find(';', i);
    // A reference can hold at most nine characters between "&" and ";"; otherwise only the "&" is
    // copied and scanning resumes at the next character, so the rest is kept as text.
    if (end == std::string_view::npos || end - i > 10) {
      out += '&';
      continue;
    }
    const auto name = text.substr(i + 1, end - i - 1);
    std::optional<std::uint32_t> cp;
    // A lone "#" (as in "&#;") is not numeric, and "&#x;" has no digits, so both stay as written.
    if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const auto digits = name.substr(hex ? 2 : 1);
      std::uint32_t value = 0;
      bool ok = !digits.empty();
      for (char c : digits) {
        const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : -1;
        // Stopping once value passes U+10FFFF keeps value * 16 + 15 within 32 bits; a value that
        // first passes the limit on its last digit, like "&#1114112;", still gets through and
        // becomes U+FFFD in appendUtf8.
        if (d < 0 || value > 0x10FFFF) {
          ok = false;
          break;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (ok) cp = value;
    } else if (name == "amp") {
      cp = '&';
    } else if (name == "lt") {
      cp = '<';
    } else if (name == "gt") {
      cp = '>';
    } else if (name == "quot") {
      cp = '"';
    } else if (name == "apos") {
      cp = '\'';
    } else if (name == "nbsp") {
      cp = 0xA0;
    }
    if (!cp) {
      out += '&';
      continue;
    }
    appendUtf8(out, *cp);
    // Jumps to the ";", and the loop's increment then steps past it.
    i = end;
  }
  return out;
}

// An element still open on the parser's stack; its children are strings and already finished
// nodes.
struct Element {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> attributes;
  json::array children;
};

// With duplicate attributes the first one written wins.
std::optional<std::string> attribute(const Element& e, std::string_view name) {
  for (const auto& [n, v] : e.attributes) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::string safeHref(std::string_view href) {
  std::string trimmed(href);
  trimmed.erase(
      std::remove_if(trimmed.begin(), trimmed.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; }),
      trimmed.end());
  while (!trimmed.empty() && trimmed.front() == ' ') trimmed.erase(trimmed.begin());
  const auto colon = trimmed.find(':');
  if (colon == std::string::npos) return {};
  const auto scheme = lower(std::string_view(trimmed).substr(0, colon));
  for (std::string_view allowed : {"http", "https", "ftp", "mailto", "file"}) {
    if (scheme == allowed) return trimmed;
  }
  return {};
}

std::string safeStyle(std::string_view style) {
  std::string out;
  std::size_t start = 0;
  // Using <= also reads a last declaration that has no ";"; a trailing ";" yields one empty
  // declaration, which has no colon and is skipped.
  while (start <= style.size()) {
    auto end = style.find(';', start);
    if (end == std::string_view::npos) end = style.size();
    const auto declaration = style.substr(start, end - start);
    start = end + 1;
    const auto colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    auto trim = [](std::string_view s) {
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
      while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
      return s;
    };
    const auto property = lower(trim(declaration.substr(0, colon)));
    const auto value = trim(declaration.substr(colon + 1));
    if (!among(kStyleProperties, property) || value.empty()) continue;
    // Plain keywords, numbers, colours and rgb()/hsl(): nothing that loads or evaluates anything.
    const bool plain = std::all_of(value.begin(), value.end(), [](unsigned char c) {
      return std::isalnum(c) || c == ' ' || c == '#' || c == '-' || c == ',' || c == '.' || c == '(' ||
             c == ')' || c == '%';
    });
    const auto lowered = lower(value);
    if (!plain || lowered.find("url") != std::string::npos ||
        lowered.find("expression") != std::string::npos) {
      continue;
    }
    if (!out.empty()) out += "; ";
    // Rebuilt in a fixed form: "COLOR:Red;position:fixed" gives "color: Red", with the property
    // lower-cased and the value as written.
    out += property + ": " + std::string(value);
  }
  return out;
}

// Every attribute but href and style is discarded here. href is kept only on "a" and only when
// safeHref accepts it, together with target and rel; an "a" with a rejected href stays as a node
// without one.
json::value finish(Element& e) {
  json::object node{{"tag", e.tag}, {"children", std::move(e.children)}};
  if (e.tag == "a") {
    if (auto href = attribute(e, "href")) {
      auto safe = safeHref(*href);
      if (!safe.empty()) {
        node["href"] = safe;
        node["target"] = "_blank";
        node["rel"] = "noopener noreferrer";
      }
    }
  }
  if (auto style = attribute(e, "style")) {
    auto safe = safeStyle(*style);
    if (!safe.empty()) node["style"] = safe;
  }
  return node;
}

// stack_ always keeps the synthetic "#root" at its bottom, which is never closed or output. While
// dropping_ is above zero, text and non-dropped tags are ignored, and dropped_ holds the names of
// the open dropped elements so that only the innermost one's closing tag ends it.
class Parser {
 public:
  explicit Parser(std::string_view html) : html_(html) { stack_.push_back(Element{"#root", {}, {}}); }

  json::array run() {
    while (pos_ < html_.size()) {
      const auto lt = html_.find('<', pos_);
      if (lt == std::string_view::npos) {
        text(html_.substr(pos_));
        break;
      }
      if (lt > pos_) text(html_.substr(pos_, lt - pos_));
      pos_ = lt;
      // A "<" that starts no tag, as in "a < b" or "<3", is kept as text and scanning resumes just
      // after it.
      if (!tag()) {
        text("<");
        pos_ = lt + 1;
      }
    }
    while (stack_.size() > 1) close();
    return std::move(stack_.front().children);
  }

 private:
  // Entities are decoded here, so "&lt;" is stored as "<" and toHtml escapes it again. Adjacent
  // strings are merged into one.
  void text(std::string_view raw) {
    if (dropping_ > 0 || raw.empty()) return;
    auto decoded = decodeEntities(raw);
    auto& children = stack_.back().children;
    if (!children.empty() && children.back().is_string()) {
      children.back().as_string().append(decoded);
    } else {
      children.emplace_back(json::string(decoded));
    }
  }

  // Reads a tag at pos_; false when the '<' starts no tag (it is then text).
  bool tag() {
    // A comment is skipped up to "-->"; an unterminated one swallows the rest of the input.
    if (html_.compare(pos_, 4, "<!--") == 0) {
      const auto end = html_.find("-->", pos_ + 4);
      pos_ = end == std::string_view::npos ? html_.size() : end + 3;
      return true;
    }
    std::size_t i = pos_ + 1;
    const bool closing = i < html_.size() && html_[i] == '/';
    if (closing) ++i;
    // Declarations and processing instructions, and their closing forms, are skipped up to the
    // next ">".
    if (i < html_.size() && (html_[i] == '!' || html_[i] == '?')) {
      const auto end = html_.find('>', i);
      pos_ = end == std::string_view::npos ? html_.size() : end + 1;
      return true;
    }
    const auto name_start = i;
    while (i < html_.size() && (std::isalnum(static_cast<unsigned char>(html_[i])) || html_[i] == '-')) ++i;
    // A name must start with a letter; anything else makes the "<" plain text.
    if (i == name_start || !std::isalpha(static_cast<unsigned char>(html_[name_start]))) return false;
    const auto name = lower(html_.substr(name_start, i - name_start));
    std::vector<std::pair<std::string, std::string>> attributes;
    bool self_closing = false;
    while (i < html_.size() && html_[i] != '>') {
      const char c = html_[i];
      if (std::isspace(static_cast<unsigned char>(c))) {
        ++i;
        continue;
      }
      if (c == '/') {
        self_closing = true;
        ++i;
        continue;
      }
      const auto attr_start = i;
      while (i < html_.size() && !std::isspace(static_cast<unsigned char>(html_[i])) && html_[i] != '=' &&
             html_[i] != '>' && html_[i] != '/') {
        ++i;
      }
      std::string attr_name = lower(html_.substr(attr_start, i - attr_start));
      std::string value;
      while (i < html_.size() && std::isspace(static_cast<unsigned char>(html_[i]))) ++i;
      if (i < html_.size() && html_[i] == '=') {
        ++i;
        while (i < html_.size() && std::isspace(static_cast<unsigned char>(html_[i]))) ++i;
        // An unterminated quote takes the value to the end of the input.
        if (i < html_.size() && (html_[i] == '"' || html_[i] == '\'')) {
          const char quote = html_[i];
          const auto end = html_.find(quote, i + 1);
          const auto stop = end == std::string_view::npos ? html_.size() : end;
          value = decodeEntities(html_.substr(i + 1, stop - i - 1));
          i = end == std::string_view::npos ? html_.size() : end + 1;
        } else {
          const auto value_start = i;
          while (i < html_.size() && !std::isspace(static_cast<unsigned char>(html_[i])) && html_[i] != '>')
            ++i;
          value = decodeEntities(html_.substr(value_start, i - value_start));
        }
      }
      if (!attr_name.empty()) attributes.emplace_back(std::move(attr_name), std::move(value));
      if (attr_start == i) ++i;  // never stall on a stray character
    }
    // A tag without ">" consumes the rest of the input.
    pos_ = i < html_.size() ? i + 1 : html_.size();
    // Attributes of a closing tag are read and ignored.
    if (closing) {
      closeTag(name);
    } else {
      open(name, std::move(attributes), self_closing || among(kVoidTags, name));
    }
    return true;
  }

  void open(const std::string& name, std::vector<std::pair<std::string, std::string>> attributes,
            bool empty) {
    // A dropped element that is void or self-closed hides nothing; otherwise its name is pushed
    // and everything up to its matching close is ignored, even nested dropped elements of other
    // names.
    if (among(kDroppedTags, name)) {
      if (!empty) dropped_.push_back(name), ++dropping_;
      return;
    }
    if (dropping_ > 0) return;
    // Empty elements other than br, such as img or hr, leave no trace.
    if (empty) {
      if (name == "br")
        stack_.back().children.emplace_back(json::object{{"tag", "br"}, {"children", json::array{}}});
      return;
    }
    // A paragraph ends the one still open, with whatever was opened inside it, as a browser would read it:
    // otherwise a paragraph inside an element that cleaning unwraps would come out nested in another.
    if (name == "p") closeTag("p");
    // The stack counts the root, so at most 64 real elements are open; a deeper tag is ignored
    // while its text is still added to the current element.
    if (stack_.size() > kMaxNesting) return;
    stack_.push_back(Element{name, std::move(attributes), {}});
  }

  // Looks from the top for the nearest open element of that name, never the root, and closes it
  // with everything above it. With root, b, i open, "</b>" closes i and then b, so "<b><i>x</b>"
  // nests i inside b.
  void closeTag(const std::string& name) {
    if (dropping_ > 0) {
      if (!dropped_.empty() && dropped_.back() == name) {
        dropped_.pop_back();
        --dropping_;
      }
      return;
    }
    const auto found =
        std::find_if(stack_.rbegin(), stack_.rend() - 1, [&](const Element& e) { return e.tag == name; });
    if (found == stack_.rend() - 1) return;  // a stray closing tag
    const auto depth = static_cast<std::size_t>(found - stack_.rbegin()) + 1;
    for (std::size_t k = 0; k < depth; ++k) close();
  }

  // Moves the top element into its parent. In "<div>a</div>b" the div is not kept, so "a" goes to
  // the root and the following "b" merges into the same string "ab".
  void close() {
    Element e = std::move(stack_.back());
    stack_.pop_back();
    auto& parent = stack_.back().children;
    if (among(kKeptTags, e.tag)) {
      parent.emplace_back(finish(e));
      return;
    }
    // Not kept: its children take its place.
    for (auto& child : e.children) {
      if (child.is_string() && !parent.empty() && parent.back().is_string()) {
        parent.back().as_string().append(child.as_string());
      } else {
        parent.emplace_back(std::move(child));
      }
    }
  }

  std::string_view html_;
  std::size_t pos_ = 0;
  std::vector<Element> stack_;
  std::vector<std::string> dropped_;
  int dropping_ = 0;
};

bool isDomainChar(unsigned char c) { return std::isalnum(c) || c == '-'; }

// A host name of labels whose last one has two to four letters.
bool domainLike(std::string_view host) {
  if (host.empty() || host.find('.') == std::string_view::npos) return false;
  std::size_t start = 0;
  std::string_view last;
  while (start <= host.size()) {
    auto dot = host.find('.', start);
    if (dot == std::string_view::npos) dot = host.size();
    const auto label = host.substr(start, dot - start);
    if (label.empty() ||
        !std::all_of(label.begin(), label.end(), [](unsigned char c) { return isDomainChar(c); })) {
      return false;
    }
    last = label;
    start = dot + 1;
  }
  return last.size() >= 2 && last.size() <= 4 &&
         std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isalpha(c); });
}

void linkifyText(const std::string& text, json::array& out) {
  std::size_t i = 0;
  std::string pending;
  auto flush = [&] {
    if (!pending.empty()) out.emplace_back(json::string(pending));
    pending.clear();
  };
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      pending += text[i++];
      continue;
    }
    auto end = i;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    std::string_view word(text.data() + i, end - i);
    // Closing punctuation belongs to the sentence, not to the address.
    std::size_t keep = word.size();
    while (keep > 0 && std::string_view(".,;:!?)]}'\"").find(word[keep - 1]) != std::string_view::npos)
      --keep;
    const auto candidate = word.substr(0, keep);
    const auto target = linkTarget(candidate);
    if (target.empty()) {
      pending.append(word);
    } else {
      flush();
      out.emplace_back(json::object{{"tag", "a"},
                                    {"children", json::array{json::string(candidate)}},
                                    {"href", target},
                                    {"target", "_blank"},
                                    {"rel", "noopener noreferrer"}});
      pending.append(word.substr(keep));
    }
    i = end;
  }
  flush();
}

// Rebuilds the array in place. Recursion skips the children of "a" so that no link is nested
// inside another; its depth is bounded by the parser's nesting limit.
void linkify(json::array& nodes) {
  json::array out;
  for (auto& node : nodes) {
    if (node.is_string()) {
      linkifyText(std::string(node.as_string()), out);
      continue;
    }
    auto& element = node.as_object();
    if (element.at("tag") != "a") linkify(element.at("children").as_array());
    out.emplace_back(std::move(node));
  }
  nodes = std::move(out);
}

// Double quotes are escaped only in attributes, which writeHtml always wraps in double quotes;
// single quotes pass unchanged.
std::string escape(std::string_view text, bool attribute) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Attributes are written in a fixed order and only those four. br is written as "<br>" with no
// closing tag, and its children are not written.
void writeHtml(const json::array& nodes, std::string& out) {
  for (const auto& node : nodes) {
    if (node.is_string()) {
      out += escape(node.as_string(), false);
      continue;
    }
    const auto& element = node.as_object();
    const std::string tag(element.at("tag").as_string());
    out += "<" + tag;
    for (const char* name : {"href", "target", "rel", "style"}) {
      if (const auto* v = element.if_contains(name))
        out += std::string(" ") + name + "=\"" + escape(v->as_string(), true) + "\"";
    }
    out += ">";
    if (tag == "br") continue;
    writeHtml(element.at("children").as_array(), out);
    out += "</" + tag + ">";
  }
}

// A br gives a newline, and a p starts on a new line unless the output is empty or already ends
// with one; nothing is added after a p, so "<p>a</p><p>b</p>" gives "a\nb".
void writePlain(const json::array& nodes, std::string& out) {
  for (const auto& node : nodes) {
    if (node.is_string()) {
      out += node.as_string();
      continue;
    }
    const auto& element = node.as_object();
    const auto& tag = element.at("tag").as_string();
    if (tag == "br") {
      out += '\n';
      continue;
    }
    if (tag == "p" && !out.empty() && out.back() != '\n') out += '\n';
    writePlain(element.at("children").as_array(), out);
  }
}

// Blank means one byte of ASCII white space or the two-byte UTF-8 no-break space; length reports
// which, so callers can step over it.
bool isBlankAt(std::string_view text, std::size_t i, std::size_t& length) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (std::isspace(c)) {
    length = 1;
    return true;
  }
  if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0) {
    length = 2;
    return true;
  }
  return false;
}

}  // namespace

json::array formattedText(std::string_view html, TextOptions options) {
  auto nodes = Parser(html).run();
  if (options.linkify) linkify(nodes);
  return nodes;
}

std::string toHtml(const json::array& nodes) {
  std::string out;
  writeHtml(nodes, out);
  return out;
}

// No linkify: the output keeps only the links the markup itself held.
std::string sanitizedHtml(std::string_view html) { return toHtml(formattedText(html, {.linkify = false})); }

// Entities come out decoded, and text inside dropped elements is absent.
std::string plainText(std::string_view html) {
  std::string out;
  writePlain(formattedText(html, {.linkify = false}), out);
  return out;
}

std::string trimmedHtml(std::string_view html) {
  const auto plain = plainText(html);
  bool blank = true;
  // Blankness is judged on the parsed text, so markup holding only spaces, "&nbsp;" or line
  // breaks, like "<p>&nbsp;</p>", gives "".
  for (std::size_t i = 0, length = 0; i < plain.size(); i += length) {
    length = 1;
    if (!isBlankAt(plain, i, length)) {
      blank = false;
      break;
    }
  }
  if (blank) return {};
  // Leading and trailing white space of the markup itself (the composer adds no paragraphs).
  std::string_view view(html);
  std::size_t length = 0;
  while (!view.empty() && isBlankAt(view, 0, length)) view.remove_prefix(length);
  // Strips from the end, repeatedly, white space, raw no-break spaces, "&nbsp;" and "<br>", each
  // matched exactly as written.
  while (!view.empty()) {
    const auto last = view.size() - 1;
    if (std::isspace(static_cast<unsigned char>(view[last]))) {
      view.remove_suffix(1);
    } else if (view.size() >= 2 && static_cast<unsigned char>(view[last - 1]) == 0xC2 &&
               static_cast<unsigned char>(view[last]) == 0xA0) {
      view.remove_suffix(2);
    } else if (view.ends_with("&nbsp;")) {
      view.remove_suffix(6);
    } else if (view.ends_with("<br>")) {
      view.remove_suffix(4);
    } else {
      break;
    }
  }
  // For "  <br>&nbsp; Hi<br> ", the blanks and the ends of the markup are stripped step by step
  // until "Hi" is left.
  while (view.starts_with("&nbsp;") || view.starts_with("<br>")) {
    view.remove_prefix(view.starts_with("<br>") ? 4 : 6);
    while (!view.empty() && isBlankAt(view, 0, length)) view.remove_prefix(length);
  }
  return std::string(view);
}

std::string linkTarget(std::string_view word) {
  if (word.empty()) return {};
  const auto lowered = lower(word);
  for (std::string_view scheme : {"http://", "https://", "ftp://", "file://"}) {
    if (lowered.starts_with(scheme)) return word.size() > scheme.size() ? std::string(word) : std::string();
  }
  if (lowered.starts_with("www.")) return word.size() > 4 ? "http://" + std::string(word) : std::string();
  // Words with "@" are never linked, so e-mail addresses stay text.
  if (word.find('@') != std::string_view::npos) return {};
  const auto slash = word.find_first_of("/?#");
  auto host = word.substr(0, slash);
  if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    const auto port = host.substr(colon + 1);
    if (port.empty() ||
        !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return {};
    }
    host = host.substr(0, colon);
  }
  return domainLike(host) ? "http://" + std::string(word) : std::string();
}

}  // namespace velmora::messaging
