// Feeds the URL patterns of remote grants: the input is "<pattern>\n<URL>";
// the pattern is checked (urlPatternError) and matched against the URL, and
// against variants of the URL.
// Checks: only a pattern that urlPatternError accepts matches anything; a
// pattern without "*" matches itself; a fragment and the case of the
// scheme never change a match; whatever a pattern matches, the pattern of
// its scheme with any host, port and path matches too.
#include <cctype>

#include "fuzz_check.hpp"
#include "shell/url_pattern.hpp"

using namespace shell;

namespace {

std::string withUpperScheme(std::string_view url) {
  std::string text(url);
  const auto colon = text.find(':');
  for (std::size_t i = 0; i < colon && i < text.size(); ++i)
    text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzzText(data, size);
  const std::string_view pattern = takeUntil(rest, '\n');
  const std::string_view url = rest;

  const auto error = urlPatternError(pattern);
  if (error) FUZZ_CHECK(!error->empty());
  const bool matches = urlPatternMatch(pattern, url);
  if (matches) {
    FUZZ_CHECK(!error);
    if (url.find('#') == std::string_view::npos) FUZZ_CHECK(urlPatternMatch(pattern, std::string(url) + "#part"));
    FUZZ_CHECK(urlPatternMatch(pattern, withUpperScheme(url)));
    const std::string scheme(pattern.substr(0, pattern.find("://")));
    FUZZ_CHECK(!urlPatternError(scheme + "://*:*/*"));
    FUZZ_CHECK(urlPatternMatch(scheme + "://*:*/*", url));
  } else {
    FUZZ_CHECK(!urlPatternMatch(pattern, withUpperScheme(url)));
  }
  if (!error && pattern.find('*') == std::string_view::npos) FUZZ_CHECK(urlPatternMatch(pattern, pattern));
  // The whole input as one pattern: refused (it has a line break) or not, never a crash.
  FUZZ_CHECK(urlPatternError(fuzzText(data, size)) || fuzzText(data, size).find('\n') == std::string_view::npos);
  return 0;
}
