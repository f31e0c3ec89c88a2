// Feeds the run-time access check: the input is
// "<command key>\n<window label>\n<web view label>\n<remote page URL>" (no
// URL: local content), checked against the set the build step resolves from
// the shell's permission catalogue, the agent's own capability and a remote
// one with URL patterns and a denial, with and without an application
// manifest. Labels also go to the wildcard matcher.
// Checks: the key parses into a plugin and a command that rebuild it; an
// admitted request has grants of exactly its key that match its content and
// labels (or is an unchecked local application command), a refused one the
// one refusal message and no grants; a matching denial always wins; a
// label matches itself and patterns made from it with "*".
#include "codegen/capability.hpp"
#include "fuzz_check.hpp"
#include "shell/access.hpp"
#include "shell/url_pattern.hpp"

using namespace shell;

namespace {

struct Sets {
  codegen::AccessControlData data;
  codegen::AccessControlData withManifest;
  codegen::AccessControlView view{data};
  codegen::AccessControlView manifestView{withManifest};

  static codegen::AccessControlData resolve(bool manifest) {
    const auto catalogue = codegen::loadPermissionCatalogue(PELLORA_SHELL_PERMISSIONS);
    std::vector<codegen::Capability> capabilities = {
        codegen::loadCapability(PELLORA_SOURCE_DIR "/native/capabilities/main.json"),
        {"remote", "", {"main", "w-*"}, {"view?"}, false,
         {"https://*.example.com/*", "http://localhost:*/app/*"}, {"core:event:default", "core:app:deny-version"}},
    };
    auto data = codegen::resolveAccessControl(catalogue, capabilities);
    data.hasAppManifest = manifest;
    return data;
  }
  Sets() : data(resolve(false)), withManifest(resolve(true)) {}
};

const CommandAccess* entryOf(std::span<const CommandAccess> entries, std::string_view key) {
  for (const CommandAccess& entry : entries)
    if (entry.key == key) return &entry;
  return nullptr;
}

bool grantMatches(const CommandGrant& grant, const Origin& origin, std::string_view window, std::string_view webview) {
  const bool content = origin.local ? !grant.remoteUrl : grant.remoteUrl && urlPatternMatch(*grant.remoteUrl, origin.url);
  auto any = [](TextList patterns, std::string_view label) {
    for (std::string_view pattern : patterns)
      if (wildcardMatch(pattern, label)) return true;
    return false;
  };
  return content && (any(grant.windows, window) || any(grant.webviews, webview));
}

void checkDecision(const AccessControlSet& acl, std::string_view key, const Origin& origin, std::string_view window,
                   std::string_view webview) {
  const Result<Admission> decision = checkAccess(acl, key, origin, window, webview);
  bool denied = false;
  if (const CommandAccess* denial = entryOf(acl.denied, key))
    for (const CommandGrant& grant : denial->grants) denied |= grantMatches(grant, origin, window, webview);
  if (!decision) {
    FUZZ_CHECK(decision.error() == notAllowedMessage(key));
    return;
  }
  FUZZ_CHECK(decision->target == parseCommandKey(key));
  if (decision->grants.empty()) {
    FUZZ_CHECK(!decision->target.corePlugin && origin.local && !acl.hasAppManifest);
    return;
  }
  FUZZ_CHECK(!denied);
  const CommandAccess* entry = entryOf(acl.allowed, key);
  FUZZ_CHECK(entry != nullptr);
  for (const CommandGrant* grant : decision->grants) {
    FUZZ_CHECK(grant >= entry->grants.data() && grant < entry->grants.data() + entry->grants.size());
    FUZZ_CHECK(grantMatches(*grant, origin, window, webview));
  }
}

void checkWildcard(std::string_view label, std::string_view other) {
  FUZZ_CHECK(wildcardMatch("*", label) && wildcardMatch("**", label));
  if (label.find_first_of("*?") != std::string_view::npos) return;
  FUZZ_CHECK(wildcardMatch(label, label));
  // "*" covers whole characters: texts made of them, and a "*" in place of
  // an ASCII one.
  if (!isWellFormedUtf8(label) || !isWellFormedUtf8(other)) return;
  FUZZ_CHECK(wildcardMatch(std::string(label) + "*", std::string(label) + std::string(other)));
  FUZZ_CHECK(wildcardMatch("*" + std::string(label), std::string(other) + std::string(label)));
  for (std::size_t at = 0; at < label.size() && at < 8; ++at) {
    if (static_cast<unsigned char>(label[at]) >= 0x80) continue;
    std::string pattern(label);
    pattern[at] = '*';
    FUZZ_CHECK(wildcardMatch(pattern, label));
    pattern[at] = '?';
    FUZZ_CHECK(wildcardMatch(pattern, label));
  }
  if (label != other && other.find_first_of("*?") == std::string_view::npos)
    FUZZ_CHECK(!wildcardMatch(label, other));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sets sets;
  std::string_view rest = fuzzText(data, size);
  const std::string_view key = takeUntil(rest, '\n');
  const std::string_view window = takeUntil(rest, '\n');
  const std::string_view webview = takeUntil(rest, '\n');
  const std::string_view url = rest;

  const CommandTarget target = parseCommandKey(key);
  if (target.corePlugin) {
    FUZZ_CHECK(target.plugin.find('|') == std::string::npos && target.command.find('|') == std::string::npos);
    const std::string head = "plugin:" + target.plugin;
    FUZZ_CHECK(key.starts_with(head));
    if (key.size() > head.size()) FUZZ_CHECK(key.substr(head.size()).starts_with("|" + target.command));
  } else {
    FUZZ_CHECK(target.plugin.empty() && target.command == key);
  }

  const Origin origin = url.empty() ? Origin::localContent() : Origin::remote(std::string(url));
  for (const AccessControlSet* acl : {&sets.view.set(), &sets.manifestView.set()}) {
    checkDecision(*acl, key, origin, window, webview);
    checkDecision(*acl, key, Origin::localContent(), "main", webview);
  }
  checkWildcard(window, webview);
  checkWildcard(webview, window);
  return 0;
}
