/*
 * Resolves the permissions that capability files ask for into lists of allowed and denied
 * commands, and writes the result as C++ constants. The catalogue is read first and expanded into
 * manifests of allow and deny permissions; each capability's permission names are then looked up
 * in those manifests, and its grants are filed under the command keys found. The resolved data can
 * be used in two ways: as the shell's own view types in memory, or as generated source. Sorted
 * files, maps and sets keep the result independent of directory order.
 */
#include "codegen/capability.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <utility>

#include "codegen/cpp.hpp"
#include "codegen/reflect.hpp"
#include "shell/url_pattern.hpp"

namespace codegen {

// How a catalogue file is written: {"commands": [...], "default": [...]}.
struct PermissionGroupFile {
  std::vector<std::string> commands;
  // Stored under the key "default", which is a C++ keyword and so cannot be the member's name. Its
  // entries are plain command names, and loadPermissionCatalogue requires them to be among
  // `commands`.
  std::vector<std::string> defaultSet;
};

// readJson takes both keys as mandatory: a group without default commands still has to write an
// empty list.
template <>
struct Reflect<PermissionGroupFile> {
  using R = PermissionGroupFile;
  static constexpr const char* cppType = "codegen::PermissionGroupFile";
  static constexpr auto fields = std::tuple{field("commands", &R::commands), field("default", &R::defaultSet)};
};

// Since readJson is strict, a capability file must spell out all seven keys, even an empty
// description or list, and a misspelt key is an error rather than ignored.
template <>
struct Reflect<Capability> {
  using R = Capability;
  static constexpr const char* cppType = "codegen::Capability";
  static constexpr auto fields =
      std::tuple{field("identifier", &R::identifier), field("description", &R::description),
                 field("windows", &R::windows),       field("webviews", &R::webviews),
                 field("local", &R::local),           field("remoteUrls", &R::remoteUrls),
                 field("permissions", &R::permissions)};
};

namespace {

constexpr std::string_view kCore = "core";
constexpr std::string_view kCorePrefix = "core:";
// Turns a set that includes itself into an error instead of endless recursion. A capability's own
// entry has depth 0, so depth 8 is still accepted and depth 9 throws.
constexpr int kMaxSetNesting = 8;

Json readJsonFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError("cannot read " + file.string());
  std::ostringstream text;
  // An empty file inserts nothing and leaves `text` empty, which the parser then rejects, so it
  // too ends in a ConfigError that names the file.
  text << in.rdbuf();
  try {
    return Json::parse(text.str());
  } catch (const Json::exception& error) {  // not JSON, or a number out of range ("1e400")
    throw ConfigError(file.string() + ": " + error.what());
  }
}

// The *.json files of `folder`, by name.
std::vector<std::filesystem::path> jsonFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  // Subfolders are not searched, and the extension must be lower case. The iterator throws its own
  // error for a missing folder, so callers test for the folder first.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".json") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// `extra` holds the further characters allowed besides a-z and 0-9. With "_", "set_title" passes
// but "set-title" and "Set_title" do not; an empty text is never a name.
bool isName(std::string_view text, std::string_view extra) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || extra.find(c) != std::string_view::npos;
  });
}

// Makes "set_title" into "set-title". Catalogue commands cannot contain a hyphen themselves, so
// two different commands never end up with the same suffix.
std::string permissionSuffix(std::string command) {
  std::replace(command.begin(), command.end(), '_', '-');
  return command;
}

// The plugin whose commands a manifest's permissions name.
std::string pluginOf(std::string_view manifest) {
  // "core:window" gives "window"; a name without the prefix is returned as it is.
  return std::string(manifest.starts_with(kCorePrefix) ? manifest.substr(kCorePrefix.size()) : manifest);
}

// The manifest "core:window" and the command "set_title" give "plugin:window|set_title", the key
// under which grants are collected.
std::string commandKey(std::string_view manifest, std::string_view command) {
  return "plugin:" + pluginOf(manifest) + "|" + std::string(command);
}

// Catches what readJson lets through: files of the right shape whose values could not grant
// anything. It therefore runs on a capability that has already been read.
void checkCapability(const Capability& capability, const std::string& path) {
  if (!isName(capability.identifier, "-_"))
    throw ConfigError(path + ".identifier: expected letters a-z, digits, \"-\" and \"_\", found \"" +
                      capability.identifier + "\"");
  auto checkPatterns = [&](const std::vector<std::string>& patterns, const char* key) {
    for (const auto& pattern : patterns)
      if (pattern.empty()) throw ConfigError(path + "." + key + ": an empty pattern");
  };
  checkPatterns(capability.windows, "windows");
  checkPatterns(capability.webviews, "webviews");
  // Empty patterns are refused here first, so they get their own message before the URL check sees
  // the list.
  checkPatterns(capability.remoteUrls, "remoteUrls");
  // A pattern the run-time check cannot read would grant nothing, silently.
  for (const auto& pattern : capability.remoteUrls)
    if (auto error = shell::urlPatternError(pattern))
      throw ConfigError(path + ".remoteUrls: `" + pattern + "` is not a URL pattern: it " + *error);
  // One of the two lists is enough: a capability may name only windows or only web views.
  if (capability.windows.empty() && capability.webviews.empty())
    throw ConfigError(path + ": names no window and no web view");
  if (!capability.local && capability.remoteUrls.empty())
    throw ConfigError(path + ": grants to no content (local is false and remoteUrls is empty)");
}

// Resolves permission names to the command keys they allow and deny.
class PermissionResolver {
 public:
  // Keeps pointers into `manifests`, so that vector must outlive the resolver and must not grow or
  // be reordered while it is in use.
  explicit PermissionResolver(const std::vector<ManifestData>& manifests) {
    for (const auto& manifest : manifests) manifests_.emplace(manifest.name, &manifest);
  }

  // Adds what `name` allows and denies; false when no such permission or set exists.
  bool add(const std::string& name, std::set<std::string>& allow, std::set<std::string>& deny, int depth = 0) const {
    // Manifest names may contain a colon themselves, so the split is at the last one:
    // "core:window:allow-set-title" gives "core:window" and "allow-set-title".
    const auto colon = name.rfind(':');
    if (depth > kMaxSetNesting) throw ConfigError("permission set `" + name + "`: sets nest too deeply");
    if (colon == std::string::npos) return false;
    const std::string manifestName = name.substr(0, colon);
    const std::string identifier = name.substr(colon + 1);
    const auto found = manifests_.find(manifestName);
    if (found == manifests_.end()) return false;
    const ManifestData& manifest = *found->second;
    // "default" names the manifest's set, not a permission, so it is handled before the permission
    // search. "core:default" leads to "core:window:default", if that group is in the core set, and
    // from there to single permissions, two levels down.
    if (identifier == "default") {
      for (const auto& entry : manifest.defaultSet) {
        // An entry without a colon belongs to this manifest: "allow-show" in "core:window" becomes
        // "core:window:allow-show". An entry with a colon is taken as a full name.
        const std::string full = entry.find(':') == std::string::npos ? manifestName + ":" + entry : entry;
        // An unknown name inside a set throws here, where the set can be named. At the top level
        // `add` returns false instead, so that the caller can name the capability.
        if (!add(full, allow, deny, depth + 1))
          throw ConfigError("permission set `" + name + "`: unknown permission `" + full + "`");
      }
      return true;
    }
    const auto permission =
        std::find_if(manifest.permissions.begin(), manifest.permissions.end(),
                     [&](const PermissionData& p) { return p.identifier == identifier; });
    if (permission == manifest.permissions.end()) return false;
    // Inserting into sets makes it harmless to reach one permission twice, for example directly
    // and through a default set.
    for (const auto& command : permission->allow) allow.insert(commandKey(manifestName, command));
    for (const auto& command : permission->deny) deny.insert(commandKey(manifestName, command));
    return true;
  }

 private:
  std::map<std::string, const ManifestData*> manifests_;
};

// Takes the map by value so that the grant lists can be moved out of it; walking the map yields
// the entries in key order.
std::vector<CommandAccessData> sortedEntries(std::map<std::string, std::vector<GrantData>> grants) {
  std::vector<CommandAccessData> entries;
  entries.reserve(grants.size());
  for (auto& [key, list] : grants) entries.push_back({key, std::move(list)});
  return entries;
}

}  // namespace

std::filesystem::path shellPermissionsFolder() { return CODEGEN_SHELL_PERMISSIONS; }

std::vector<PermissionGroup> loadPermissionCatalogue(const std::filesystem::path& folder) {
  // Unlike the capabilities folder, the catalogue is mandatory: without it no permission name
  // could be resolved.
  if (!std::filesystem::is_directory(folder)) throw ConfigError("no permission catalogue at " + folder.string());
  std::vector<PermissionGroup> catalogue;
  for (const auto& file : jsonFiles(folder)) {
    const std::string path = "permission group " + file.stem().string();
    PermissionGroupFile data;
    readJson(readJsonFile(file), data, path);
    // The group takes its name from the file, so "window.json" describes the group "window" and
    // later the manifest "core:window".
    PermissionGroup group{file.stem().string(), std::move(data.commands), std::move(data.defaultSet)};
    if (!isName(group.name, "-_")) throw ConfigError(path + ": the file name is not a group name");
    std::set<std::string> commands;
    for (const auto& command : group.commands) {
      // Only the underscore is allowed here, not the hyphen; permissionSuffix relies on that to
      // keep permission names distinct.
      if (!isName(command, "_")) throw ConfigError(path + ": `" + command + "` is not a command name");
      if (!commands.insert(command).second) throw ConfigError(path + ": command `" + command + "` listed twice");
    }
    std::set<std::string> defaults;
    for (const auto& command : group.defaultSet) {
      // A default command outside `commands` would produce an "allow-" entry with no permission
      // behind it, which would only surface when a capability used the set.
      if (!commands.contains(command))
        throw ConfigError(path + ": default command `" + command + "` is not one of its commands");
      if (!defaults.insert(command).second)
        throw ConfigError(path + ": default command `" + command + "` listed twice");
    }
    catalogue.push_back(std::move(group));
  }
  return catalogue;
}

Capability loadCapability(const std::filesystem::path& file) {
  const Json document = readJsonFile(file);
  std::string path = "capability " + file.filename().string();
  // Messages use the file name until a usable identifier is found. The document is still unchecked
  // at this point, so its type is tested before the value is read; otherwise a JSON exception
  // would escape instead of a ConfigError.
  if (document.is_object() && document.contains("identifier") && document.at("identifier").is_string())
    path = "capability " + document.at("identifier").get<std::string>();
  Capability capability;
  readJson(document, capability, path);
  checkCapability(capability, path);
  return capability;
}

std::vector<Capability> loadCapabilities(const std::filesystem::path& folder) {
  std::vector<Capability> capabilities;
  // A missing folder means no capabilities, which resolves to empty allowed and denied lists.
  if (!std::filesystem::is_directory(folder)) return capabilities;
  for (const auto& file : jsonFiles(folder)) capabilities.push_back(loadCapability(file));
  return capabilities;
}

std::vector<ManifestData> catalogueManifests(const std::vector<PermissionGroup>& catalogue) {
  std::vector<ManifestData> manifests;
  // The core manifest has no permissions of its own, only a default set made of other groups'
  // default sets.
  ManifestData core{std::string(kCore), {}, {}};
  for (const char* group : kCoreDefaultGroups) {
    if (std::none_of(catalogue.begin(), catalogue.end(), [&](const PermissionGroup& g) { return g.name == group; }))
      throw ConfigError(std::string("permission catalogue: no group `") + group + "`");
    // The full name is needed because `add` would look up "window:default" under a manifest called
    // "window", which does not exist.
    core.defaultSet.push_back(std::string(kCorePrefix) + group + ":default");
  }
  manifests.push_back(std::move(core));
  for (const auto& group : catalogue) {
    ManifestData manifest{std::string(kCorePrefix) + group.name, {}, {}};
    for (const auto& command : group.defaultSet) manifest.defaultSet.push_back("allow-" + permissionSuffix(command));
    for (const auto& command : group.commands) {
      // Each command yields a pair: "set_title" becomes "allow-set-title", with the command in the
      // allow list, and "deny-set-title", with it in the deny list.
      manifest.permissions.push_back({"allow-" + permissionSuffix(command), {command}, {}});
      manifest.permissions.push_back({"deny-" + permissionSuffix(command), {}, {command}});
    }
    std::sort(manifest.permissions.begin(), manifest.permissions.end(),
              [](const PermissionData& a, const PermissionData& b) { return a.identifier < b.identifier; });
    manifests.push_back(std::move(manifest));
  }
  // Lookups do not depend on this order, but the generated tables follow it.
  std::sort(manifests.begin(), manifests.end(),
            [](const ManifestData& a, const ManifestData& b) { return a.name < b.name; });
  return manifests;
}

AccessControlData resolveAccessControl(const std::vector<PermissionGroup>& catalogue,
                                       const std::vector<Capability>& capabilities) {
  AccessControlData acl;
  acl.manifests = catalogueManifests(catalogue);
  // The resolver points into acl.manifests, which is why the manifests are stored first and left
  // alone until the last lookup.
  const PermissionResolver resolver(acl.manifests);

  std::map<std::string, std::vector<GrantData>> allowed;
  std::map<std::string, std::vector<GrantData>> denied;
  std::set<std::string> identifiers;
  for (const Capability& capability : capabilities) {
    const std::string path = "capability " + capability.identifier;
    if (!identifiers.insert(capability.identifier).second) throw ConfigError(path + ": defined twice");
    // Fresh sets for each capability gather its keys without repeats, so its grants are added only
    // once to any key.
    std::set<std::string> allow;
    std::set<std::string> deny;
    for (const auto& name : capability.permissions)
      if (!resolver.add(name, allow, deny)) throw ConfigError(path + ": unknown permission `" + name + "`");

    std::vector<GrantData> grants;
    // Local content is a grant without a URL. A capability with `local` set and two remote URLs
    // gives three grants, all with the same windows and web views.
    if (capability.local) grants.push_back({std::nullopt, capability.windows, capability.webviews, std::nullopt});
    for (const auto& url : capability.remoteUrls)
      grants.push_back({url, capability.windows, capability.webviews, std::nullopt});
    for (const auto& key : allow) allowed[key].insert(allowed[key].end(), grants.begin(), grants.end());
    // A key that is both allowed and denied stays in both lists; nothing is cancelled out at this
    // stage.
    for (const auto& key : deny) denied[key].insert(denied[key].end(), grants.begin(), grants.end());
  }
  acl.allowed = sortedEntries(std::move(allowed));
  acl.denied = sortedEntries(std::move(denied));
  acl.hasAppManifest = false;  // the application's own commands declare no permissions
  return acl;
}

// Builds the shell's view types over `data`, which must stay alive and unchanged for as long as
// the view is used, because strings such as the remote URLs are referred to in place.
AccessControlView::AccessControlView(const AccessControlData& data) {
  manifests_.reserve(data.manifests.size());
  for (const auto& manifest : data.manifests) {
    // The permission list is filled completely before the manifest refers to it, since a later
    // push_back could move its elements.
    auto& permissions = permissions_.emplace_back();
    for (const auto& permission : manifest.permissions)
      permissions.push_back({permission.identifier, texts(permission.allow), texts(permission.deny)});
    manifests_.push_back({manifest.name, texts(manifest.defaultSet), permissions});
  }
  commandScopes_.reserve(data.commandScopes.size());
  for (const auto& entry : data.commandScopes) commandScopes_.push_back({entry.id, scope(entry.scope)});
  globalScopes_.reserve(data.globalScopes.size());
  for (const auto& entry : data.globalScopes) globalScopes_.push_back({entry.plugin, scope(entry.scope)});
  // Put together last, when the lists it refers to are complete.
  set_ = {manifests_, entries(data.allowed), entries(data.denied), commandScopes_, globalScopes_, data.hasAppManifest};
}

shell::TextList AccessControlView::texts(const std::vector<std::string>& list) {
  return texts_.emplace_back(list.begin(), list.end());
}

shell::ResolvedScope AccessControlView::scope(const ScopeData& data) { return {texts(data.allow), texts(data.deny)}; }

std::span<const shell::CommandAccess> AccessControlView::entries(const std::vector<CommandAccessData>& data) {
  // This reference stays valid through the loop, which adds to other members but not to entries_.
  // The span returned refers to the stored list, so the list must not change afterwards.
  auto& entries = entries_.emplace_back();
  for (const auto& entry : data) {
    auto& grants = grants_.emplace_back();
    for (const auto& grant : entry.grants)
      grants.push_back({grant.remoteUrl ? std::optional<std::string_view>(*grant.remoteUrl) : std::nullopt,
                        texts(grant.windows), texts(grant.webviews), grant.scope});
    entries.push_back({entry.key, grants});
  }
  return entries;
}

namespace {

// Writes the set as constant tables: a constexpr array per list, defined
// before the arrays that refer to it, and equal lists only once.
class TableWriter {
 public:
  std::string definitions;

  // The name of an array of `type` with these element initialisers, or "{}"
  // (an empty list) when there are none.
  std::string array(const std::string& type, const std::vector<std::string>& elements) {
    if (elements.empty()) return "{}";
    std::string body;
    for (const auto& element : elements) body += element + ", ";
    body.resize(body.size() - 2);
    // The number is the count of arrays so far, taken before the insertion, so names run kAcl0,
    // kAcl1 and so on without gaps. A repeated list finds its earlier name and writes nothing. The
    // type is part of the key because equal initialisers of different types need separate arrays.
    const auto [found, added] = names_.try_emplace(type + " " + body, "kAcl" + std::to_string(names_.size()));
    if (added) {
      const std::string head = "constexpr " + type + " " + found->second + "[] = {";
      // Short arrays stay on one line, at most 112 characters with the closing brace and
      // semicolon; longer ones get a line for each element.
      if (head.size() + body.size() <= 110) {
        definitions += head + body + "};\n";
      } else {
        definitions += head + "\n";
        for (const auto& element : elements) definitions += "    " + element + ",\n";
        definitions += "};\n";
      }
    }
    return found->second;
  }

  std::string texts(const std::vector<std::string>& list) {
    std::vector<std::string> elements;
    for (const auto& text : list) elements.push_back(literal(text));
    return array("std::string_view", elements);
  }

  std::string scope(const ScopeData& data) {
    // Both lists are written in separate statements because the operands of + may be evaluated in
    // either order, which would let the array numbers differ between compilers.
    const std::string allow = texts(data.allow);
    const std::string deny = texts(data.deny);
    return "{.allow = " + allow + ", .deny = " + deny + "}";
  }

  std::string entries(const std::vector<CommandAccessData>& data) {
    std::vector<std::string> elements;
    for (const auto& entry : data) {
      std::vector<std::string> grants;
      for (const auto& grant : entry.grants) {
        const std::string windows = texts(grant.windows);
        const std::string webviews = texts(grant.webviews);
        grants.push_back("{.remoteUrl = " + (grant.remoteUrl ? literal(*grant.remoteUrl) : "std::nullopt") +
                         ", .windows = " + windows + ", .webviews = " + webviews + ", .scope = " +
                         (grant.scope ? "std::uint64_t{" + std::to_string(*grant.scope) + "}" : "std::nullopt") + "}");
      }
      // By now the window and web view arrays of these grants are defined, so the grant array can
      // name them.
      const std::string list = array("shell::CommandGrant", grants);
      elements.push_back("{.key = " + literal(entry.key) + ", .grants = " + list + "}");
    }
    return array("shell::CommandAccess", elements);
  }

  // A string_view literal: its length is the literal's, so any byte may occur.
  static std::string literal(std::string_view text) { return cppStringLiteral(text) + "sv"; }

 private:
  std::map<std::string, std::string> names_;  // array type and initialiser to name
};

}  // namespace

AccessControlSource accessControlSource(const AccessControlData& acl) {
  TableWriter writer;
  std::vector<std::string> manifests;
  for (const auto& manifest : acl.manifests) {
    std::vector<std::string> permissions;
    for (const auto& permission : manifest.permissions) {
      // Separate statements again fix the numbering: allow before deny, and both before the
      // permission array that names them.
      const std::string allow = writer.texts(permission.allow);
      const std::string deny = writer.texts(permission.deny);
      permissions.push_back("{.identifier = " + TableWriter::literal(permission.identifier) + ", .allow = " + allow +
                            ", .deny = " + deny + "}");
    }
    const std::string list = writer.array("shell::Permission", permissions);
    const std::string defaultSet = writer.texts(manifest.defaultSet);
    manifests.push_back("{.name = " + TableWriter::literal(manifest.name) + ", .defaultSet = " + defaultSet +
                        ", .permissions = " + list + "}");
  }
  std::vector<std::string> commandScopes;
  for (const auto& entry : acl.commandScopes)
    commandScopes.push_back("{.id = " + std::to_string(entry.id) + "u, .scope = " + writer.scope(entry.scope) + "}");
  std::vector<std::string> globalScopes;
  for (const auto& entry : acl.globalScopes)
    globalScopes.push_back("{.plugin = " + TableWriter::literal(entry.plugin) +
                           ", .scope = " + writer.scope(entry.scope) + "}");

  // One table after the other, so that their numbering is fixed.
  std::string set = "constexpr shell::AccessControlSet kAccessControl{\n";
  set += "    .manifests = " + writer.array("shell::PermissionManifest", manifests) + ",\n";
  set += "    .allowed = " + writer.entries(acl.allowed) + ",\n";
  set += "    .denied = " + writer.entries(acl.denied) + ",\n";
  set += "    .commandScopes = " + writer.array("shell::CommandScope", commandScopes) + ",\n";
  set += "    .globalScopes = " + writer.array("shell::PluginScope", globalScopes) + ",\n";
  set += std::string("    .hasAppManifest = ") + (acl.hasAppManifest ? "true" : "false") + ",\n};\n";

  AccessControlSource source;
  // writer.definitions is read only now, after the last table has been added. The using directive
  // comes first because the string literals in the tables end in "sv".
  source.definitions =
      "// The access-control set, resolved by the build step from the capabilities and the shell's\n"
      "// permission catalogue: " +
      std::to_string(acl.allowed.size()) + " allowed and " + std::to_string(acl.denied.size()) +
      " denied command keys.\n"
      "using namespace std::string_view_literals;\n\n" +
      writer.definitions + set;
  // Must match the name of the constant defined in `set` above.
  source.expression = "kAccessControl";
  return source;
}

}  // namespace codegen
