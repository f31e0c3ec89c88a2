// The access-control set: which page may call which command.
//
// A page calls a command by its key. The shell's own commands have keys of
// the form "plugin:<plugin>|<command>" (for example "plugin:window|title");
// the application's commands have bare names. The set is resolved at build
// time from the application's capabilities and the shell's permission
// catalogue, emitted as constants, and only consulted at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace shell {

// The set is static data: every text and list refers, in place, to
// constants that the build step emitted.
using TextList = std::span<const std::string_view>;

// One grant of a command: to which content and which windows or web views
// it applies.
struct CommandGrant {
  // Unset: the application's own (local) content. Set: remote pages whose
  // URL matches this URL pattern (shell/url_pattern.hpp).
  std::optional<std::string_view> remoteUrl;
  TextList windows;   // wildcard patterns of window labels
  TextList webviews;  // wildcard patterns of web view labels
  std::optional<std::uint64_t> scope;  // id of its entry in commandScopes
};

// Every grant (or denial) of one command key.
struct CommandAccess {
  std::string_view key;  // "plugin:<plugin>|<command>", or an application command's name
  std::span<const CommandGrant> grants;
};

// The values a command may or may not act on, as JSON texts that the
// command itself interprets.
struct ResolvedScope {
  TextList allow;
  TextList deny;
};

struct CommandScope {
  std::uint64_t id = 0;
  ResolvedScope scope;
};

struct PluginScope {
  std::string_view plugin;
  ResolvedScope scope;
};

// A permission: the commands it allows and the commands it denies.
struct Permission {
  std::string_view identifier;  // within its manifest, e.g. "allow-title"
  TextList allow;
  TextList deny;
};

// The permissions a plugin declares and its default set.
struct PermissionManifest {
  std::string_view name;  // "core" or "core:<group>"
  // Permissions granted by "<name>:default": identifiers of this manifest,
  // or full names ("core:path:default") of other manifests' permissions.
  TextList defaultSet;
  std::span<const Permission> permissions;  // sorted by identifier
};

struct AccessControlSet {
  std::span<const PermissionManifest> manifests;  // sorted by name
  std::span<const CommandAccess> allowed;         // sorted by key, each key once
  std::span<const CommandAccess> denied;          // sorted by key, each key once
  std::span<const CommandScope> commandScopes;    // sorted by id
  std::span<const PluginScope> globalScopes;      // sorted by plugin
  // Whether the application's own commands have permissions; without them
  // local pages may call those commands unchecked.
  bool hasAppManifest = false;
};

// Equal content, wherever it is stored.
bool operator==(const CommandGrant& a, const CommandGrant& b);
bool operator==(const CommandAccess& a, const CommandAccess& b);
bool operator==(const ResolvedScope& a, const ResolvedScope& b);
bool operator==(const CommandScope& a, const CommandScope& b);
bool operator==(const PluginScope& a, const PluginScope& b);
bool operator==(const Permission& a, const Permission& b);
bool operator==(const PermissionManifest& a, const PermissionManifest& b);
bool operator==(const AccessControlSet& a, const AccessControlSet& b);

// Where the page that sends a command was loaded from.
struct Origin {
  bool local = true;
  std::string url;  // the remote page's URL; empty for local content

  static Origin localContent() { return {}; }
  static Origin remote(std::string url) { return {false, std::move(url)}; }
};

// What a command key names. For "plugin:<plugin>|<command>..." the plugin
// is the text up to the first "|" and the command the text from there to
// the next "|" or the end (empty when the key has no "|").
struct CommandTarget {
  bool corePlugin = false;
  std::string plugin;   // empty for an application command
  std::string command;  // the whole key for an application command

  bool operator==(const CommandTarget&) const = default;
};

CommandTarget parseCommandKey(std::string_view key);

// What an admitted request carries on to its command.
struct Admission {
  CommandTarget target;
  // The grants that admitted the request; they point into the set checked.
  // Empty for an application command that local content calls unchecked.
  std::vector<const CommandGrant*> grants;
};

// Decides whether a page may call the command `key` (compared byte for
// byte), sent from `origin` in the window and web view of the given labels.
//
// The shell's commands are always checked; the application's commands only
// for remote content, or when the set has an application manifest. A
// checked key is refused when a denial of it matches, else admitted when a grant of exactly that key matches. A grant
// (or denial) matches when its content matches the origin (local to local;
// its URL pattern to a remote page's URL, by urlPatternMatch) and one of its window patterns
// matches the window label or one of its web view patterns the web view
// label. The admission of an allowed request; a refusal reads "Command <key>
// not allowed by ACL", whether or not a command of that key exists.
Result<Admission> checkAccess(const AccessControlSet& acl, std::string_view key, const Origin& origin,
                              std::string_view windowLabel, std::string_view webviewLabel);

std::string notAllowedMessage(std::string_view key);

// Whether `text` matches the wildcard `pattern`: "*" matches any run of
// characters (also none), "?" exactly one (UTF-8) character, and every other
// byte itself. For window and web view labels; URLs have patterns of their
// own, which keep a wildcard within one component (shell/url_pattern.hpp).
bool wildcardMatch(std::string_view pattern, std::string_view text);

}  // namespace shell
