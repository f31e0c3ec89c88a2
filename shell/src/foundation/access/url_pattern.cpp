/*
 * Checks URL patterns and matches URLs against them. parsePattern and parseUrl split their texts
 * into scheme, host, port and path with the same helpers, so both sides follow the same rules.
 * urlPatternMatch then compares part by part, and all parts must agree. Whatever does not parse,
 * pattern or URL, matches nothing. Patterns and URLs are held as views into the caller's texts, so
 * those must outlive them.
 */
#include "shell/url_pattern.hpp"

#include <algorithm>
#include <cstdint>

namespace shell {
namespace {

constexpr std::string_view kSchemeSeparator = "://";

// Bytes of non-ASCII text fail here whether `char` is signed (negative) or unsigned (above 0x7f).
bool isPrintableAscii(char c) { return c > 0x20 && c < 0x7f; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

bool isScheme(std::string_view text) {
  return !text.empty() && isAlpha(text[0]) && std::all_of(text.begin() + 1, text.end(), [](char c) {
           return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
         });
}

// Dot-separated, non-empty labels of letters, digits, "-" and "_".
bool isHostName(std::string_view text) {
  // Length of the current label. It must not be 0 at a dot or at the end, which rules out "a..b",
  // ".a", "a." and the empty text.
  std::size_t label = 0;
  for (char c : text) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
    } else if (isAlpha(c) || isDigit(c) || c == '-' || c == '_') {
      ++label;
    } else {
      return false;
    }
  }
  return label > 0;
}

// An IPv6 address in brackets, checked only for its characters: it is
// compared as text, never interpreted.
bool isIpv6Literal(std::string_view text) {
  if (text.size() < 3 || text.front() != '[' || text.back() != ']') return false;
  const std::string_view inside = text.substr(1, text.size() - 2);
  // As text is what counts, "[::1]" and "[0:0:0:0:0:0:0:1]" are different hosts.
  return inside.find(':') != std::string_view::npos &&
         std::all_of(inside.begin(), inside.end(), [](char c) { return isHexDigit(c) || c == ':' || c == '.'; });
}

bool isHost(std::string_view text) { return isHostName(text) || isIpv6Literal(text); }

std::optional<std::uint32_t> parsePort(std::string_view text) {
  // At most five digits keeps the sum below within 99999, so it cannot overflow before the range
  // check. Leading zeros are accepted: "0080" is 80.
  if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isDigit)) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : text) port = port * 10 + static_cast<std::uint32_t>(c - '0');
  if (port > 65535) return std::nullopt;
  return port;
}

// Other schemes have no default, so there a missing port equals only another missing port.
std::optional<std::uint32_t> defaultPort(std::string_view scheme) {
  if (equalsIgnoringCase(scheme, "http") || equalsIgnoringCase(scheme, "ws")) return 80;
  if (equalsIgnoringCase(scheme, "https") || equalsIgnoringCase(scheme, "wss")) return 443;
  return std::nullopt;
}

// An authority split at its port: the host up to the first ":" outside
// brackets; the port (possibly empty) after it, if there is a ":".
struct HostAndPort {
  std::string_view host;
  std::optional<std::string_view> port;
};

std::optional<HostAndPort> splitPort(std::string_view authority) {
  std::size_t hostEnd = 0;
  if (authority.starts_with('[')) {
    const auto close = authority.find(']');
    // The colons of an IPv6 address lie inside the brackets, so the port is looked for after the
    // "]". "[::1]:8080" gives host "[::1]" and port "8080"; "[::1]x" is refused.
    if (close == std::string_view::npos) return std::nullopt;
    hostEnd = close + 1;
    if (hostEnd < authority.size() && authority[hostEnd] != ':') return std::nullopt;
  } else {
    // Without a ":" the find gives npos, and the minimum makes the whole authority the host.
    hostEnd = std::min(authority.find(':'), authority.size());
  }
  HostAndPort parts{authority.substr(0, hostEnd), std::nullopt};
  // "host:" gives a port that is present but empty, which both parsers refuse; "host" gives none
  // at all.
  if (hostEnd < authority.size()) parts.port = authority.substr(hostEnd + 1);
  return parts;
}

// Whether a path has a "\" (which web views read as "/" in web URLs) or a
// "." or ".." segment, also percent-encoded: a web view resolves both away
// before it reports a URL, and a path glob must not be fooled by them.
bool hasAmbiguousPath(std::string_view path) {
  if (path.find('\\') != std::string_view::npos) return true;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view segment = path.substr(0, slash);
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
      // Only an encoded dot is decoded, since only whole "." and ".." segments matter: "%2E%2e"
      // becomes ".." and is caught, while "a..b" passes. Near the end substr gives fewer than
      // three bytes, which cannot be equal.
      if (segment[i] == '%' && equalsIgnoringCase(segment.substr(i, 3), "%2e")) {
        decoded += '.';
        i += 2;
      } else {
        decoded += segment[i];
      }
    }
    if (decoded == "." || decoded == "..") return true;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return false;
}

// "*" matches any run of bytes (also none); every other byte itself.
bool globMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starPattern = std::string_view::npos;  // just after the last "*" seen
  std::size_t starText = 0;                          // where the text that "*" covers ends
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starText = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern;
      // Gives the last "*" one more byte and retries the rest of the pattern from there.
      t = ++starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// When `anyPort` is false and `port` is empty, the pattern means the default port of its scheme.
struct Pattern {
  enum class Host { Exact, Any, Subdomains };
  std::string_view scheme;
  Host hostKind = Host::Exact;
  std::string_view host;  // the host, or the domain of "*.<domain>"; empty for "*"
  bool anyPort = false;
  std::optional<std::uint32_t> port;
  std::string_view path;  // path and query glob; "/" when the pattern has none
};

// Null when `text` is a pattern, else why not.
const char* parsePattern(std::string_view text, Pattern& pattern) {
  if (text.empty()) return "is empty";
  // Comes first so that the later steps deal only with printable ASCII, where a byte is a
  // character.
  if (!std::all_of(text.begin(), text.end(), isPrintableAscii))
    return "has a character that is not printable ASCII (a space, a control character, or one to percent-encode)";
  if (text.find('#') != std::string_view::npos) return "has a fragment (\"#\")";
  const auto separator = text.find(kSchemeSeparator);
  if (separator == std::string_view::npos) return "has no \"://\" after the scheme";
  pattern.scheme = text.substr(0, separator);
  if (pattern.scheme.empty()) return "has an empty scheme";
  if (!isScheme(pattern.scheme)) return "has a scheme other than a letter, then letters, digits, \"+\", \"-\" and \".\"";

  const std::string_view rest = text.substr(separator + kSchemeSeparator.size());
  const auto authorityEnd = std::min(rest.find_first_of("/?"), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.find('@') != std::string_view::npos) return "has user info (\"@\")";
  const auto parts = splitPort(authority);
  if (!parts) return "has a host that is neither a host name nor an IPv6 address in brackets";
  const std::string_view host = parts->host;
  if (host.empty()) return "has an empty host";
  // Tested before the host name check, which would refuse a "*" as well but with a less exact
  // reason.
  constexpr const char* kBadStar = "has a \"*\" in the host other than the whole host or a first label \"*.\"";
  if (host == "*") {
    pattern.hostKind = Pattern::Host::Any;
  } else if (host.starts_with("*.")) {
    pattern.hostKind = Pattern::Host::Subdomains;
    // Keeps the domain without the "*.", so "*.example.com" leaves "example.com"; hostMatches puts
    // the dot back into the comparison.
    pattern.host = host.substr(2);
    if (pattern.host.find('*') != std::string_view::npos) return kBadStar;
    if (!isHostName(pattern.host)) return "has a domain after \"*.\" that is not a host name";
  } else {
    pattern.host = host;
    if (host.find('*') != std::string_view::npos) return kBadStar;
    if (!isHost(host)) return "has a host that is neither a host name nor an IPv6 address in brackets";
  }
  if (parts->port) {
    if (parts->port->empty()) return "has an empty port";
    pattern.anyPort = *parts->port == "*";
    if (!pattern.anyPort) {
      pattern.port = parsePort(*parts->port);
      if (!pattern.port) return "has a port that is neither a number up to 65535 nor \"*\"";
    }
  }

  pattern.path = rest.substr(authorityEnd);
  if (pattern.path.empty()) pattern.path = "/";
  if (!pattern.path.starts_with('/')) return "has a query without a path (the path starts with \"/\")";
  // Only the part before the "?" has segments; dots and backslashes in the query are left alone.
  if (hasAmbiguousPath(pattern.path.substr(0, pattern.path.find('?'))))
    return "has a \"\\\" or a \".\" or \"..\" segment in its path, which no page's URL has";
  return nullptr;
}

struct Url {
  std::string_view scheme;
  std::string_view host;
  std::optional<std::uint32_t> port;
  std::string_view path;  // empty, or from "/" to the query or fragment
  std::optional<std::string_view> query;
};

// False for a URL that no pattern matches, whatever the pattern.
bool parseUrl(std::string_view text, Url& url) {
  if (!std::all_of(text.begin(), text.end(), isPrintableAscii)) return false;
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  url.scheme = text.substr(0, colon);
  // Wants "://" at the first colon, so addresses such as "about:blank" or "data:..." match no
  // pattern.
  if (!isScheme(url.scheme) || text.substr(colon, kSchemeSeparator.size()) != kSchemeSeparator) return false;

  std::string_view rest = text.substr(colon + kSchemeSeparator.size());
  const auto authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.find('@') != std::string_view::npos) return false;  // user info: never granted
  const auto parts = splitPort(authority);
  if (!parts || !isHost(parts->host)) return false;
  url.host = parts->host;
  if (parts->port) {
    // An empty, non-numeric or too large port makes the whole URL unmatchable rather than falling
    // back to the default.
    url.port = parsePort(*parts->port);
    if (!url.port) return false;
  }

  rest = rest.substr(authorityEnd);
  // The fragment goes before the query is looked for, since a "?" after the "#" belongs to the
  // fragment: "/a#b?c" has path "/a" and no query.
  rest = rest.substr(0, rest.find('#'));
  const auto question = rest.find('?');
  url.path = rest.substr(0, question);
  // An empty query is still a query: "/a?" is matched as "/a?", which the pattern "/a" does not
  // cover.
  if (question != std::string_view::npos) url.query = rest.substr(question + 1);
  return !hasAmbiguousPath(url.path);
}

bool hostMatches(const Pattern& pattern, std::string_view host) {
  switch (pattern.hostKind) {
    case Pattern::Host::Any:
      return true;
    case Pattern::Host::Subdomains:
      // The host must be longer than the domain plus its dot, and the dot must stand right before
      // the domain. For "example.com" (11 bytes), "a.example.com" has its dot at 13 - 11 - 1 = 1
      // and matches; "example.com" is too short, and "badexample.com" has a "d" there.
      return host.size() > pattern.host.size() + 1 && host[host.size() - pattern.host.size() - 1] == '.' &&
             equalsIgnoringCase(host.substr(host.size() - pattern.host.size()), pattern.host);
    case Pattern::Host::Exact:
      break;
  }
  return equalsIgnoringCase(host, pattern.host);
}

}  // namespace

// Runs the same parser as the match, so a pattern accepted here is one that urlPatternMatch can
// use.
std::optional<std::string> urlPatternError(std::string_view pattern) {
  Pattern parsed;
  if (const char* error = parsePattern(pattern, parsed)) return error;
  return std::nullopt;
}

bool urlPatternMatch(std::string_view patternText, std::string_view urlText) {
  Pattern pattern;
  Url url;
  // A malformed pattern gives false without a reason; urlPatternError is where the reason comes
  // from.
  if (parsePattern(patternText, pattern) != nullptr || !parseUrl(urlText, url)) return false;
  if (!equalsIgnoringCase(pattern.scheme, url.scheme) || !hostMatches(pattern, url.host)) return false;
  if (!pattern.anyPort &&
      (pattern.port ? pattern.port : defaultPort(pattern.scheme)) != (url.port ? url.port : defaultPort(url.scheme)))
    return false;
  std::string target(url.path.empty() ? "/" : url.path);
  if (url.query) {
    target += '?';
    target += *url.query;
  }
  // Path and query are compared as one text and with case, unlike scheme and host. "/docs" does
  // not match "/docs?x=1"; "/docs*" does.
  return globMatch(pattern.path, target);
}

}  // namespace shell
