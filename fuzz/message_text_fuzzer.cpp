// The message text cleaner: any markup a message, post or comment may carry. Besides crashes it checks what
// the views rely on: only the kept elements with their safe members come out, every link goes to an allowed
// scheme, and cleaning what was cleaned changes nothing (a difference there is where markup slips through).
#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <string>

#include "fuzz/fuzz_support.h"
#include "messaging/message_text.h"

namespace {

using namespace velmora;
namespace json = boost::json;

// The element names the cleaner may leave in a tree; checkTree rejects any other tag at any depth.
constexpr std::array<std::string_view, 10> kKept{"b",   "i", "em", "strong", "u",
                                                 "del", "a", "p",  "br",     "span"};
constexpr std::array<std::string_view, 5> kSchemes{"http:", "https:", "ftp:", "mailto:", "file:"};

// Lowercases only the text: `prefix` must already be lowercase, which every entry of kSchemes and
// every literal passed in this file is.
bool startsWithAnyCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Walks a cleaned tree depth first: a text node is a plain string and needs no check, every other
// node must be an element object whose tag, members, link and style obey the kept-element rules,
// and its children are checked the same way by recursion.
void checkTree(const json::array& nodes) {
  for (const auto& node : nodes) {
    if (node.is_string()) continue;
    fuzz::expect(node.is_object(), "a node is a text or an element");
    const auto& element = node.as_object();
    const auto* tag = element.if_contains("tag");
    fuzz::expect(tag && tag->is_string(), "an element has a tag");
    fuzz::expect(std::find(kKept.begin(), kKept.end(), tag->as_string()) != kKept.end(), "only kept tags");
    for (const auto& member : element) {
      const auto key = member.key();
      fuzz::expect(key == "tag" || key == "children" || key == "href" || key == "target" || key == "rel" ||
                       key == "style",
                   "only known members");
    }
    if (const auto* href = element.if_contains("href")) {
      fuzz::expect(tag->as_string() == "a", "only links carry an address");
      const auto address = href->as_string();
      fuzz::expect(std::any_of(kSchemes.begin(), kSchemes.end(),
                               [&](std::string_view s) { return startsWithAnyCase(address, s); }),
                   "links use an allowed scheme");
      // A link also needs target "_blank"; rel is allowed but not required.
      fuzz::expect(element.if_contains("target") && element.at("target") == "_blank", "links open outside");
    }
    if (const auto* style = element.if_contains("style")) {
      // Lowered first so "URL(" or "Expression(" in any case is caught.
      std::string lowered(style->as_string());
      for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      fuzz::expect(
          lowered.find("url") == std::string::npos && lowered.find("expression") == std::string::npos,
          "no style loads or evaluates anything");
    }
    const auto* children = element.if_contains("children");
    // Every element, even one with nothing inside, must carry a children array, so the recursion
    // needs no null check.
    fuzz::expect(children && children->is_array(), "an element has children");
    checkTree(children->as_array());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto html = fuzz::text(data, size);
  // Both forms of the tree are checked: with links made from bare addresses and without.
  const auto linked = messaging::formattedText(html);
  checkTree(linked);
  const auto plain = messaging::formattedText(html, {.linkify = false});
  checkTree(plain);

  const auto once = messaging::sanitizedHtml(html);
  // The tree built without linkify must write back exactly to sanitizedHtml's output; the linked
  // tree is only held to checkTree's rules.
  fuzz::expect(messaging::toHtml(plain) == once, "the tree written back is the cleaned text");
  const auto twice = messaging::sanitizedHtml(once);
  fuzz::expect(twice == once, "cleaning cleaned text changes nothing");

  // Called only so a crash in plain-text extraction is found; its result is not checked.
  messaging::plainText(html);
  const auto trimmed = messaging::trimmedHtml(html);
  fuzz::expect(trimmed.size() <= html.size(), "trimming never adds");
  const auto target = messaging::linkTarget(html);
  fuzz::expect(target.empty() || startsWithAnyCase(target, "http:") || startsWithAnyCase(target, "https:") ||
                   startsWithAnyCase(target, "ftp:") || startsWithAnyCase(target, "file:"),
               "a word links to an allowed scheme");
  return 0;
}
