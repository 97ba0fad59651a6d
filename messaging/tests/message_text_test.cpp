// Message text as the view receives it: cleaned element trees, links found in the text, trimming, and the
// small rules of the conversation screen that need no server.
#include "messaging/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>

#include "messaging/screens/chat_screen.h"

namespace velmora::messaging {
namespace {

namespace json = boost::json;

TEST(MessageText, OnlyPlainFormattingSurvivesAndNothingExecutable) {
  struct Case {
    const char* html;
    const char* cleaned;
  };
  const Case cases[] = {
      {"<b>bold</b> and <i>it</i>", "<b>bold</b> and <i>it</i>"},
      {"<script>alert(1)</script>hi", "hi"},
      {"<img src=x onerror=alert(1)>text", "text"},
      {"<b onclick=\"x()\">b</b>", "<b>b</b>"},
      {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\" JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
      {"<a href=\"https://velmora.test/a?b=1&amp;c=2\">x</a>",
       "<a href=\"https://velmora.test/a?b=1&amp;c=2\" target=\"_blank\" rel=\"noopener noreferrer\">x</a>"},
      {"<span style=\"color: red; background: url(http://evil)\">r</span>",
       "<span style=\"color: red\">r</span>"},
      {"<div><table><tr><td>cell</td></tr></table></div>", "cell"},
      {"<p>one<p>two", "<p>one</p><p>two</p>"},
      {"a < b &amp;&amp; c > d", "a &lt; b &amp;&amp; c &gt; d"},
      {"<b>unclosed", "<b>unclosed</b>"},
      {"</i>stray", "stray"},
      {"<!-- note -->x<style>b{}</style>", "x"},
      {"&#x1F600;&#128512;&bogus;", "😀😀&amp;bogus;"},
      {"line<br>break", "line<br>break"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitizedHtml(c.html), c.cleaned) << c.html;
}

TEST(MessageText, AddressesBecomeLinksOutsideLinks) {
  struct Case {
    const char* word;
    const char* target;
  };
  const Case cases[] = {
      {"https://velmora.test/x", "https://velmora.test/x"},
      {"ftp://files.example.org", "ftp://files.example.org"},
      {"file:///home/ann/a.txt", "file:///home/ann/a.txt"},
      {"www.example.org", "http://www.example.org"},
      {"example.com/path?q=1", "http://example.com/path?q=1"},
      {"velmora.test:8080", "http://velmora.test:8080"},
      {"notes.txt", "http://notes.txt"},  // a final label of three letters reads as a domain
      {"example.community", ""},          // more than four letters
      {"ann@velmora.test", ""},
      {"v1.2", ""},
      {"hello", ""},
      {"http://", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(linkTarget(c.word), c.target) << c.word;

  const auto nodes = formattedText("see www.example.org, then <a href=\"https://a.test\">a.test</a>");
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[0], "see ");
  EXPECT_EQ(nodes[1].at("href"), "http://www.example.org");
  EXPECT_EQ(nodes[1].at("children").at(0), "www.example.org");
  EXPECT_EQ(nodes[2], ", then ");  // the comma stays outside the link
  EXPECT_EQ(nodes[3].at("href"), "https://a.test");
  EXPECT_EQ(nodes[3].at("children").as_array().size(), 1u);  // no link inside a link

  // Quotes show text without link detection.
  EXPECT_EQ(formattedText("www.example.org", {.linkify = false}).at(0), "www.example.org");
}

TEST(MessageText, WhiteSpaceAloneTrimsToNothing) {
  EXPECT_EQ(trimmedHtml("   "), "");
  EXPECT_EQ(trimmedHtml(" &nbsp; <br> "), "");
  EXPECT_EQ(trimmedHtml("<b> </b>"), "");
  EXPECT_EQ(trimmedHtml("  hi <b>there</b>&nbsp; "), "hi <b>there</b>");
  EXPECT_EQ(plainText("a<br>b<p>c</p>"), "a\nb\nc");
}

TEST(MessageText, ParagraphsNeverNestSoCleaningTwiceChangesNothing) {
  // A paragraph opened inside an element that cleaning unwraps once came out nested in the open one, and
  // the next cleaning read it as two paragraphs.
  for (const std::string html : {"<tepdate><p>t<te><p>t</p></temposlate><noscriscript>", "<p>a<x><p>b</x>c",
                                 "<p>a<b>b<p>c</p>d</b>", "<p>one<p>two</p>"}) {
    const auto once = sanitizedHtml(html);
    EXPECT_EQ(sanitizedHtml(once), once) << html;
    EXPECT_FALSE(once.find("<p>", once.find("<p>") + 1) < once.find("</p>")) << once;  // closed before the next
  }
}

std::size_t depthOf(const json::array& nodes) {
  std::size_t deepest = 0;
  for (const auto& node : nodes) {
    if (node.is_object()) deepest = std::max(deepest, 1 + depthOf(node.at("children").as_array()));
  }
  return deepest;
}

TEST(MessageText, MarkupNestedDeeperThanTheLimitKeepsOnlyItsText) {
  // A message of nothing but opening tags once overflowed the stack of every recursive walk of the tree.
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<b>";
  html += "deep";
  const auto nodes = formattedText(html);
  EXPECT_LE(depthOf(nodes), 65u);
  EXPECT_EQ(plainText(html), "deep");
  const auto cleaned = sanitizedHtml(html);
  EXPECT_EQ(sanitizedHtml(cleaned), cleaned);

  // Within the limit the markup stays as written.
  EXPECT_EQ(sanitizedHtml("<b><i><u><span>x</span></u></i></b>"), "<b><i><u><span>x</span></u></i></b>");
}

TEST(ChatScreenRules, CallRoomNamesAndTheFloatingDate) {
  // 0.5 in base 36 is 0.i; the digits from the eighth character on are what the name keeps.
  EXPECT_EQ(callRoomName(1700000000000, "ann_lee", 0.5), "call_1700000000000_ann_lee_");
  const auto name = callRoomName(1700000000000, "ann_lee", 0.123456789);
  EXPECT_TRUE(name.starts_with("call_1700000000000_ann_lee_"));
  EXPECT_GT(name.size(), std::string("call_1700000000000_ann_lee_").size());
  for (char c : name.substr(27)) EXPECT_TRUE(std::isdigit(c) || (c >= 'a' && c <= 'z')) << name;

  EXPECT_EQ(floatingDate("Mar 3"), "Mar 3");
  EXPECT_EQ(floatingDate("10:30 AM"), "");
  EXPECT_EQ(floatingDate("9:05 PM"), "");
}

TEST(ChatScreenRules, VoiceRecordingsAreWavFilesNamedAfterTheirTime) {
  using namespace std::chrono;
  const auto wall = local_days{year{2026} / December / 5} + hours{9} + minutes{7} + seconds{3};
  EXPECT_EQ(voiceFileName(time_point_cast<milliseconds>(wall)), "rec_Dec_5_2026_09_07_03.wav");

  const auto header = wavHeader(48000, 1, 96000);
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(header.substr(0, 4), "RIFF");
  EXPECT_EQ(header.substr(8, 8), "WAVEfmt ");
  auto le = [&](std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(header[at + i]);
    return v;
  };
  EXPECT_EQ(le(4, 4), 36u + 96000u);
  EXPECT_EQ(le(20, 2), 1u);      // PCM
  EXPECT_EQ(le(24, 4), 48000u);  // sample rate
  EXPECT_EQ(le(28, 4), 96000u);  // bytes per second
  EXPECT_EQ(le(34, 2), 16u);     // bits per sample
  EXPECT_EQ(header.substr(36, 4), "data");
  EXPECT_EQ(le(40, 4), 96000u);
}

}  // namespace
}  // namespace velmora::messaging
