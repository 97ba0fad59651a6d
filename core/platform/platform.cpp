/*
 * Derives language tags from the POSIX locale environment and turns the callback-style Platform
 * dialogs into awaitables that resume on a given executor. preferredLanguages reads the
 * colon-separated LANGUAGE list and falls back to the first set locale variable; systemLanguageTag
 * uses only that variable, with "en-US" when it names no language. The three free functions wrap a
 * Platform call in a start lambda and hand it to awaitCallback, which posts the callback's value
 * back to the executor.
 */
#include "core/platform/platform.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdlib>
#include <memory>

namespace velmora::core {

namespace {

// "de_AT.UTF-8@euro" -> "de-AT"; "C" and "POSIX" name no language.
std::string languageTagOf(std::string_view locale) {
  // With neither '.' nor '@' present, find_first_of gives npos and substr(0, npos) keeps the whole
  // string.
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return {};
  std::string tag(locale);
  for (auto& c : tag) {
    if (c == '_') c = '-';
  }
  return tag;
}

std::string firstLocaleVariable() {
  // LC_ALL, then LC_MESSAGES, then LANG: the POSIX precedence for the message language. A variable
  // that is set but empty is skipped; "" when none is set.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(name); v && *v) return v;
  }
  return {};
}

// Completes an awaitable from a platform callback that may run on any thread: the result is posted back to
// the executor of the awaiting coroutine.
template <typename T, typename Start>
Task<T> awaitCallback(boost::asio::any_io_executor ex, Start start) {
  auto initiation = [ex](auto handler, Start start) {
    // The handler is moved into a shared_ptr so the completion lambda stays copyable, as the
    // std::function the Platform methods take requires, even when the handler itself can only be
    // moved.
    auto shared = std::make_shared<decltype(handler)>(std::move(handler));
    start([ex, shared](T value) mutable {
      // Posting instead of invoking the handler keeps resumption on `ex`, whatever thread the
      // platform calls `done` from. The handler is moved out when it runs, so `done` must be
      // called exactly once.
      boost::asio::post(ex, [shared, value = std::move(value)]() mutable { std::move(*shared)(std::move(value)); });
    });
  };
  // async_initiate with use_awaitable suspends this coroutine until the posted handler delivers
  // the value.
  co_return co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(T)>(
      std::move(initiation), boost::asio::use_awaitable, std::move(start));
}

}  // namespace

std::vector<std::string> Platform::preferredLanguages() {
  std::vector<std::string> tags;
  // LANGUAGE is the user's ordered preference list ("de_AT:de:en"); the locale is the fallback.
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view rest(list);
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      // Entries that give no tag are dropped: LANGUAGE="C:de_DE" yields ["de-DE"].
      if (auto tag = languageTagOf(rest.substr(0, colon)); !tag.empty()) tags.push_back(std::move(tag));
      // When no colon is left, the last entry has been read and rest becomes empty, ending the
      // loop; a trailing colon also leaves rest empty.
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  // The locale is consulted only when LANGUAGE is unset, empty or gives no usable entry.
  if (tags.empty()) {
    if (auto tag = languageTagOf(firstLocaleVariable()); !tag.empty()) tags.push_back(std::move(tag));
  }
  return tags;
}

std::string Platform::systemLanguageTag() {
  auto tag = languageTagOf(firstLocaleVariable());
  return tag.empty() ? "en-US" : tag;
}

Task<bool> saveFile(boost::asio::any_io_executor ex, Platform& platform, std::string suggested_name,
                    std::string bytes) {
  // Named, not a temporary inside co_await: GCC 12 destroys such temporaries twice.
  auto start = [&platform, name = std::move(suggested_name), bytes = std::move(bytes)](auto done) mutable {
    platform.saveFile(std::move(name), std::move(bytes), std::move(done));
  };
  co_return co_await awaitCallback<bool>(ex, std::move(start));
}

Task<std::optional<std::string>> openFile(boost::asio::any_io_executor ex, Platform& platform, std::string title) {
  auto start = [&platform, title = std::move(title)](auto done) mutable {
    platform.openFile(std::move(title), std::move(done));
  };
  co_return co_await awaitCallback<std::optional<std::string>>(ex, std::move(start));
}

Task<bool> confirmUser(boost::asio::any_io_executor ex, Platform& platform, std::string title,
                       std::string message) {
  auto start = [&platform, title = std::move(title), message = std::move(message)](auto done) mutable {
    platform.confirmUser(std::move(title), std::move(message), std::move(done));
  };
  co_return co_await awaitCallback<bool>(ex, std::move(start));
}

}  // namespace velmora::core
