/*
 * Checks an http or https URL and rewrites it in one spelling, so that equal addresses compare
 * equal as strings in the common cases. Scheme and host become lower case, a default or empty port
 * disappears, and the path is never empty; path, query and fragment are otherwise copied
 * unchanged.
 */
#include "shell/url.hpp"

#include <algorithm>
#include <cctype>

namespace shell {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool validHost(std::string_view host) {
  if (host.empty()) return false;
  return std::all_of(host.begin(), host.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '[' || c == ']' || c == ':';
  });
}

}  // namespace

std::optional<std::string> normalizeWebUrl(std::string_view text) {
  auto separator = text.find("://");
  if (separator == std::string_view::npos) return std::nullopt;
  std::string scheme = lower(text.substr(0, separator));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view rest = text.substr(separator + 3);
  auto pathStart = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, pathStart);
  std::string_view tail = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no credentials in configured URLs

  std::string_view host = authority;
  std::string_view port;
  // A colon with "]" after it belongs to a bracketed IPv6 address. In "[::1]" no port is split
  // off; in "[::1]:8080" the last colon follows the bracket, giving host "[::1]" and port "8080".
  if (auto colon = authority.rfind(':'); colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (!port.empty() && !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    // The length test comes first and keeps std::stoul within its range, so it cannot throw here.
    if (port.size() > 5 || (!port.empty() && std::stoul(std::string(port)) > 65535)) return std::nullopt;
  }
  if (!validHost(host)) return std::nullopt;
  if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port = {};

  std::string url = scheme;
  url += "://";
  url += lower(host);
  if (!port.empty()) {
    url += ':';
    url += port;
  }
  if (tail.empty() || tail[0] != '/') url += '/';
  url += tail;
  return url;
}

}  // namespace shell
