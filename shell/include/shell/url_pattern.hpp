// URL patterns: which remote pages a grant of the access-control set
// applies to.
//
// A pattern is `<scheme>://<host>[:<port>][<path>]`, in printable ASCII,
// matched against a page's URL component by component, so that a wildcard
// never reaches from one component into another (the host "*.example.com"
// never matches into the path, the query, the user info or the port):
//
//   scheme  a letter, then letters, digits, "+", "-" and "."; compared
//           without regard to case. No wildcard.
//   host    a host name, compared without regard to case: dot-separated,
//           non-empty labels of letters, digits, "-" and "_" (an
//           internationalised name in its ASCII form, "xn--...");
//           or an IPv6 address in brackets, written as browsers write it
//           ("[::1]", compressed): it is compared as text, not as an address;
//           or "*", any host;
//           or "*.<domain>", any host under the domain, not the domain itself.
//           A "*" anywhere else in the host is an error.
//   port    a number up to 65535, or "*" for any port (or none). Without a
//           port the page must be on the scheme's default port: its URL has
//           no port, or the default one (80 for http and ws, 443 for https
//           and wss); for other schemes its URL must have no port.
//   path    starts with "/" and is matched against the URL's path followed,
//           when the URL has a query, by "?" and the query, exactly as the
//           URL writes them (percent-encoded, case-sensitive). "*" matches
//           any run of characters, "/" and "?" included; every other
//           character matches itself. Without a path the pattern matches the
//           root "/" only, with no query.
//
// Not patterns: user info ("user@host"), a fragment ("#"), an empty scheme,
// host or port, a path that does not start with "/" (a query without a
// path), and a path with a "\" or a "." or ".." segment, which no URL a web
// view reports has. urlPatternError says what is wrong.
//
// A URL with user info matches no pattern; its fragment is ignored. A URL
// that is not in the form a web view reports matches no pattern either: one
// without "//" after the scheme (about:, data:), with a character that is not
// printable ASCII, with a host of other characters, an empty or non-numeric
// port, or a "\" or a "." or ".." segment (also percent-encoded) in its path.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Why `pattern` is not a URL pattern; nothing when it is one.
std::optional<std::string> urlPatternError(std::string_view pattern);

// Whether `url` matches the URL pattern `pattern`; false for a pattern that
// urlPatternError refuses.
bool urlPatternMatch(std::string_view pattern, std::string_view url);

}  // namespace shell
