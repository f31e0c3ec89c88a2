// Feeds the build step's capability reader and resolver: the input is one
// capability file (as in native/capabilities/), read by loadCapability,
// then resolved with the agent's own capability against the shell's
// permission catalogue, viewed as the set the shell reads, and written as
// the generated C++ constants.
// Checks: reading and resolving fail only with ConfigError; a capability
// that was read has a proper identifier, names a window or web view, grants
// to some content, and has only URL patterns the run-time check can read;
// the resolved set lists each command key once, sorted, with the grants of
// every content the capability names; the view agrees with the data; the
// written constants never fail.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "codegen/capability.hpp"
#include "codegen/reflect.hpp"
#include "fuzz_check.hpp"
#include "shell/url_pattern.hpp"

using namespace codegen;

namespace {

// The input as a file that loadCapability reads, kept in memory.
std::filesystem::path asFile(std::string_view text) {
  static const int fd = memfd_create("capability.json", 0);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(ftruncate(fd, 0) == 0);
  FUZZ_CHECK(pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()));
  return "/proc/self/fd/" + std::to_string(fd);
}

void checkEntries(const std::vector<CommandAccessData>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) FUZZ_CHECK(entries[i - 1].key < entries[i].key);
    FUZZ_CHECK(entries[i].key.starts_with("plugin:") && !entries[i].grants.empty());
    for (const auto& grant : entries[i].grants) {
      if (grant.remoteUrl) FUZZ_CHECK(!shell::urlPatternError(*grant.remoteUrl));
      FUZZ_CHECK(!grant.windows.empty() || !grant.webviews.empty());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<PermissionGroup> catalogue = loadPermissionCatalogue(PELLORA_SHELL_PERMISSIONS);
  static const Capability agent = loadCapability(PELLORA_SOURCE_DIR "/native/capabilities/main.json");

  Capability capability;
  try {
    capability = loadCapability(asFile(fuzzText(data, size)));
  } catch (const ConfigError& error) {
    FUZZ_CHECK(std::string_view(error.what()).find("capability") != std::string_view::npos ||
               std::string_view(error.what()).starts_with("/proc/self/fd/"));
    return 0;
  }
  FUZZ_CHECK(!capability.identifier.empty());
  FUZZ_CHECK(!capability.windows.empty() || !capability.webviews.empty());
  FUZZ_CHECK(capability.local || !capability.remoteUrls.empty());
  for (const auto& pattern : capability.remoteUrls) FUZZ_CHECK(!shell::urlPatternError(pattern));

  AccessControlData acl;
  try {
    acl = resolveAccessControl(catalogue, {agent, capability});
  } catch (const ConfigError& error) {
    FUZZ_CHECK(std::string_view(error.what()).find("capability ") != std::string_view::npos ||
               std::string_view(error.what()).starts_with("permission set "));
    return 0;
  }
  FUZZ_CHECK(capability.identifier != agent.identifier);
  checkEntries(acl.allowed);
  checkEntries(acl.denied);
  // Every grant the capability makes: one per content, with its labels.
  const std::size_t contents = (capability.local ? 1 : 0) + capability.remoteUrls.size();
  for (const auto& entry : acl.allowed) {
    const auto ours = std::count_if(entry.grants.begin(), entry.grants.end(), [&](const GrantData& grant) {
      return grant.windows == capability.windows && grant.webviews == capability.webviews;
    });
    FUZZ_CHECK(ours == 0 || static_cast<std::size_t>(ours) >= contents);
  }

  const AccessControlView view(acl);
  const shell::AccessControlSet& set = view.set();
  FUZZ_CHECK(set.allowed.size() == acl.allowed.size() && set.denied.size() == acl.denied.size());
  for (std::size_t i = 0; i < acl.allowed.size(); ++i) {
    FUZZ_CHECK(set.allowed[i].key == acl.allowed[i].key);
    FUZZ_CHECK(set.allowed[i].grants.size() == acl.allowed[i].grants.size());
  }
  const AccessControlSource source = accessControlSource(acl);
  FUZZ_CHECK(source.expression == "kAccessControl" && source.definitions.find("kAccessControl{") != std::string::npos);
  return 0;
}
