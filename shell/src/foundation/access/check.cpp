/*
 * Decides whether a command may run for an origin, a window and a webview. checkAccess splits the
 * key, looks the whole key up among the denied entries and then the allowed ones, and returns the
 * allowed grants that match. A grant matches when its context fits the origin and one of its
 * window or webview patterns fits the label. The equality operators compare whole access sets by
 * content, list by list.
 */
#include <algorithm>
#include <ranges>

#include "shell/access.hpp"
#include "shell/url_pattern.hpp"

namespace shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// The length of the UTF-8 character at `at`: a lead byte and the
// continuation bytes it announces. A byte that does not start a well-formed
// sequence counts as a character of its own.
std::size_t characterLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up counts as 1. For "é", C3 A9,
  // the lead announces 2 and the loop confirms the second byte.
  std::size_t length = lead < 0xc0 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : lead < 0xf8 ? 4 : 1;
  if (length > text.size() - at) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[at + i]) & 0xc0) != 0x80) return 1;
  return length;
}

bool contextMatches(const CommandGrant& grant, const Origin& origin) {
  // Local and remote grants do not mix: one without a URL pattern serves local origins alone, and
  // one with a pattern serves remote origins alone.
  if (origin.local) return !grant.remoteUrl;
  return grant.remoteUrl && urlPatternMatch(*grant.remoteUrl, origin.url);
}

bool anyMatches(TextList patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](std::string_view pattern) { return wildcardMatch(pattern, label); });
}

// Binary search, so the entries must be sorted by `key` in byte order; in an unsorted list an
// entry, a denial included, could be missed.
const CommandAccess* find(std::span<const CommandAccess> sorted, std::string_view key) {
  auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                             [](const CommandAccess& entry, std::string_view k) { return entry.key < k; });
  return it != sorted.end() && it->key == key ? &*it : nullptr;
}

// The pointers returned lead into the access set's own grants, so it must outlive them. A null
// entry, for a key that is not listed, gives no matches.
std::vector<const CommandGrant*> matchingGrants(const CommandAccess* entry, const Origin& origin,
                                                std::string_view windowLabel, std::string_view webviewLabel) {
  std::vector<const CommandGrant*> matches;
  if (entry == nullptr) return matches;
  for (const CommandGrant& grant : entry->grants)
    if (contextMatches(grant, origin) &&
        (anyMatches(grant.windows, windowLabel) || anyMatches(grant.webviews, webviewLabel)))
      matches.push_back(&grant);
  return matches;
}

}  // namespace

// Lists are compared element by element and in order, so the same grants in another order are
// unequal. A field added to one of these types must be added to its operator too, or differences
// in it go unnoticed.
bool operator==(const CommandGrant& a, const CommandGrant& b) {
  return a.remoteUrl == b.remoteUrl && std::ranges::equal(a.windows, b.windows) &&
         std::ranges::equal(a.webviews, b.webviews) && a.scope == b.scope;
}

bool operator==(const CommandAccess& a, const CommandAccess& b) {
  return a.key == b.key && std::ranges::equal(a.grants, b.grants);
}

bool operator==(const ResolvedScope& a, const ResolvedScope& b) {
  return std::ranges::equal(a.allow, b.allow) && std::ranges::equal(a.deny, b.deny);
}

bool operator==(const CommandScope& a, const CommandScope& b) { return a.id == b.id && a.scope == b.scope; }

bool operator==(const PluginScope& a, const PluginScope& b) { return a.plugin == b.plugin && a.scope == b.scope; }

bool operator==(const Permission& a, const Permission& b) {
  return a.identifier == b.identifier && std::ranges::equal(a.allow, b.allow) && std::ranges::equal(a.deny, b.deny);
}

bool operator==(const PermissionManifest& a, const PermissionManifest& b) {
  return a.name == b.name && std::ranges::equal(a.defaultSet, b.defaultSet) &&
         std::ranges::equal(a.permissions, b.permissions);
}

bool operator==(const AccessControlSet& a, const AccessControlSet& b) {
  return std::ranges::equal(a.manifests, b.manifests) && std::ranges::equal(a.allowed, b.allowed) &&
         std::ranges::equal(a.denied, b.denied) && std::ranges::equal(a.commandScopes, b.commandScopes) &&
         std::ranges::equal(a.globalScopes, b.globalScopes) && a.hasAppManifest == b.hasAppManifest;
}

// "plugin:fs|read|x" gives plugin "fs" and command "read"; without a "|" the command is empty.
// checkAccess still looks up the whole key, so whatever follows the second "|" counts there.
CommandTarget parseCommandKey(std::string_view key) {
  if (!key.starts_with(kPluginPrefix)) return {false, "", std::string(key)};
  std::string_view rest = key.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, std::string(rest), ""};
  std::string_view command = rest.substr(bar + 1);
  return {true, std::string(rest.substr(0, bar)), std::string(command.substr(0, command.find('|')))};
}

std::string notAllowedMessage(std::string_view key) {
  return "Command " + std::string(key) + " not allowed by ACL";
}

Result<Admission> checkAccess(const AccessControlSet& acl, std::string_view key, const Origin& origin,
                              std::string_view windowLabel, std::string_view webviewLabel) {
  // Empty grants in a returned admission are no refusal: the early return below admits a local
  // call that way, before either list is read. A refusal is a failure result.
  Admission admission{parseCommandKey(key), {}};
  // Any other key, the empty one included, is the application's to answer.
  if (!admission.target.corePlugin && origin.local && !acl.hasAppManifest) return admission;
  // A single matching denial outweighs every allowed grant: the allowed list is then not read, the
  // grants stay empty and the call fails.
  if (matchingGrants(find(acl.denied, key), origin, windowLabel, webviewLabel).empty())
    admission.grants = matchingGrants(find(acl.allowed, key), origin, windowLabel, webviewLabel);
  if (admission.grants.empty()) return failure(notAllowedMessage(key));
  return admission;
}

// "?" takes one whole UTF-8 character and "*" any run of them, also none; neither can be escaped.
// Only the last "*" is ever retried. For "a*c" on "abcc", the "*" first covers "b", the "c" then
// matches too early, and the retry with "bc" covered reaches the end.
bool wildcardMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t starPattern = std::string_view::npos;  // just after the last "*" seen
  std::size_t starText = 0;                          // where the text that "*" covers ends
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Tested before the literal comparison, so a "*" in the pattern acts as a wildcard even
      // where the text has a "*" too.
      starPattern = ++p;
      starText = t;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      t += characterLength(text, t);
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (starPattern != std::string_view::npos) {
      // Let the last "*" cover one more character and try again from there.
      starText += characterLength(text, starText);
      // Back to the part after the "*". Since the covered text grows by whole characters, a
      // following "?" does not start inside one.
      p = starPattern;
      t = starText;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so the pattern matches only if nothing but "*" was left of it.
  return p == pattern.size();
}

}  // namespace shell
