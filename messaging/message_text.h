#pragma once

// Message text is formatted text (HTML written by the composer, or by any other client). It is never handed
// to the view as markup: it is parsed here into a small tree of allowed elements and texts that the view
// draws as elements, so no script, handler, frame or remote resource can come from a message.
//
// The tree: a JSON array of nodes; a node is a string (text) or {tag, children, href?, style?}. The tags
// kept are b, i, em, strong, u, del, a, p, br and span; every other element gives up its children (script,
// style and other elements whose content is not text lose it too). A link keeps only an http, https, ftp,
// mailto or file address and always opens outside with target "_blank" and rel "noopener noreferrer"; a
// style keeps only colour, weight, slant and decoration declarations. Markup nested more than 64 elements
// deep is dropped; its text stays.

#include <boost/json/array.hpp>
#include <string>
#include <string_view>

namespace velmora::messaging {

struct TextOptions {
  // Turns addresses in the text into links (not inside links, and never in quotes).
  bool linkify = true;
};

boost::json::array formattedText(std::string_view html, TextOptions options = {});

// The tree written back as HTML (what the composer's text is sent as, cleaned the same way).
std::string toHtml(const boost::json::array& nodes);
std::string sanitizedHtml(std::string_view html);

// The text without its markup: a line break for br and between paragraphs, entities decoded.
std::string plainText(std::string_view html);

// The text trimmed of white space at both ends, counting no-break spaces and empty markup as white space:
// empty when nothing but white space and line breaks is written.
std::string trimmedHtml(std::string_view html);

// The link a word stands for: the address as written when it carries a scheme, else "http://" + the word;
// empty when the word is no address (schemes http, https, ftp, file; "www." addresses; domain-like words
// whose final label has two to four letters).
std::string linkTarget(std::string_view word);

}  // namespace velmora::messaging
