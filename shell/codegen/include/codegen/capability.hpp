// The access-control set at build time: the shell's permission catalogue,
// the application's capabilities, resolving one against the other and
// writing the result as C++.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access.hpp"

namespace codegen {

// One group of the shell's commands ("window", "path", ...), read from
// <group>.json of the catalogue folder. Every command has the permissions
// core:<group>:allow-<command> and core:<group>:deny-<command> (with "_"
// written "-"); the default set lists the commands core:<group>:default
// allows.
struct PermissionGroup {
  std::string name;
  std::vector<std::string> commands;
  std::vector<std::string> defaultSet;
};

// A capability: the permissions it grants to the content and the windows
// or web views it names.
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;     // wildcard patterns of window labels
  std::vector<std::string> webviews;    // wildcard patterns of web view labels
  bool local = true;                    // granted to the application's own content
  std::vector<std::string> remoteUrls;  // URL patterns of remote pages (shell/url_pattern.hpp)
  std::vector<std::string> permissions;
};

// The access-control set as the build step holds it: the shape of
// shell::AccessControlSet, owning its texts and lists.
struct GrantData {
  std::optional<std::string> remoteUrl;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<std::uint64_t> scope;

  bool operator==(const GrantData&) const = default;
};

struct CommandAccessData {
  std::string key;
  std::vector<GrantData> grants;

  bool operator==(const CommandAccessData&) const = default;
};

struct ScopeData {
  std::vector<std::string> allow;
  std::vector<std::string> deny;

  bool operator==(const ScopeData&) const = default;
};

struct CommandScopeData {
  std::uint64_t id = 0;
  ScopeData scope;

  bool operator==(const CommandScopeData&) const = default;
};

struct PluginScopeData {
  std::string plugin;
  ScopeData scope;

  bool operator==(const PluginScopeData&) const = default;
};

struct PermissionData {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;

  bool operator==(const PermissionData&) const = default;
};

struct ManifestData {
  std::string name;
  std::vector<std::string> defaultSet;
  std::vector<PermissionData> permissions;

  bool operator==(const ManifestData&) const = default;
};

struct AccessControlData {
  std::vector<ManifestData> manifests;
  std::vector<CommandAccessData> allowed;
  std::vector<CommandAccessData> denied;
  std::vector<CommandScopeData> commandScopes;
  std::vector<PluginScopeData> globalScopes;
  bool hasAppManifest = false;

  bool operator==(const AccessControlData&) const = default;
};

// The groups in which "core:default" includes the groups' default sets.
inline constexpr const char* kCoreDefaultGroups[] = {"path",  "event", "window", "webview", "app",
                                                     "image", "resources", "menu", "tray"};

// The folder of the shell's permission catalogue, shell/permissions.
std::filesystem::path shellPermissionsFolder();

// Reads every <group>.json of `folder`, by name, strictly. Throws
// ConfigError naming the file and the problem.
std::vector<PermissionGroup> loadPermissionCatalogue(const std::filesystem::path& folder);

// Reads one capability file strictly. Throws ConfigError naming the
// capability (or the file) and the problem.
Capability loadCapability(const std::filesystem::path& file);

// Reads every *.json of `folder`, by file name; none when there is no such
// folder.
std::vector<Capability> loadCapabilities(const std::filesystem::path& folder);

// The manifests of the catalogue: "core" (its default set is the groups'
// default sets, in the order of kCoreDefaultGroups) and one "core:<group>"
// per group, sorted by name.
std::vector<ManifestData> catalogueManifests(const std::vector<PermissionGroup>& catalogue);

// Resolves the capabilities against the catalogue: every command a
// capability allows gets a grant per content it names (local, and each
// remote URL pattern), with the capability's window and web view patterns;
// denied commands likewise. Throws ConfigError, e.g. "capability main-window:
// unknown permission `core:window:allow-fly`".
AccessControlData resolveAccessControl(const std::vector<PermissionGroup>& catalogue,
                                       const std::vector<Capability>& capabilities);

// The set in the form the shell reads, referring to `data` (which must
// outlive it and stay unchanged) and to lists this view holds.
class AccessControlView {
 public:
  explicit AccessControlView(const AccessControlData& data);
  AccessControlView(const AccessControlView&) = delete;
  AccessControlView& operator=(const AccessControlView&) = delete;

  const shell::AccessControlSet& set() const { return set_; }

 private:
  shell::TextList texts(const std::vector<std::string>& list);
  shell::ResolvedScope scope(const ScopeData& data);
  std::span<const shell::CommandAccess> entries(const std::vector<CommandAccessData>& data);

  std::deque<std::vector<std::string_view>> texts_;
  std::deque<std::vector<shell::CommandGrant>> grants_;
  std::deque<std::vector<shell::CommandAccess>> entries_;
  std::deque<std::vector<shell::Permission>> permissions_;
  std::vector<shell::PermissionManifest> manifests_;
  std::vector<shell::CommandScope> commandScopes_;
  std::vector<shell::PluginScope> globalScopes_;
  shell::AccessControlSet set_;
};

// C++ definitions for a generated source (to place inside an anonymous
// namespace): constant tables of the set, each list once however often it
// occurs, and the expression, valid after them, that names the set.
struct AccessControlSource {
  std::string definitions;
  std::string expression;
};

AccessControlSource accessControlSource(const AccessControlData& acl);

}  // namespace codegen
