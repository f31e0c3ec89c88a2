// Access-control sets for the operation groups' tests, made from the
// shell's permission catalogue (shell/permissions/<group>.json) rather than
// from a copy of its lists: a command the catalogue gains or loses is
// granted, or not, here too.
#pragma once

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "shell/access.hpp"
#include "shell/invoke.hpp"
#include "source_paths.hpp"

namespace unit_test {

// The commands a group's catalogue file lists; empty when there is none.
inline std::vector<std::string> catalogueCommands(std::string_view group) {
  std::ifstream file(std::string(source_paths::kShellPermissions) + "/" + std::string(group) + ".json");
  if (!file) return {};
  const shell::Json catalogue = shell::Json::parse(file);
  std::vector<std::string> commands;
  for (const auto& name : catalogue.at("commands")) commands.push_back(name.get<std::string>());
  return commands;
}

// Every command of the named groups granted to local content in the
// windows and web views of the given labels, and optionally more keys
// (commands the catalogue does not have, to see them not found).
class CatalogueGrants {
 public:
  CatalogueGrants(std::initializer_list<std::string_view> groups,
                  std::initializer_list<std::string_view> labels = {"main"},
                  std::initializer_list<std::string_view> extraKeys = {})
      : labels_(labels) {
    for (auto group : groups)
      for (const auto& command : catalogueCommands(group))
        keys_.push_back("plugin:" + std::string(group) + "|" + command);
    keys_.insert(keys_.end(), extraKeys.begin(), extraKeys.end());
    // The set is sorted by key, each key once, as the build step emits it.
    std::sort(keys_.begin(), keys_.end());
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
    grant_[0] = {std::nullopt, labels_, {}, std::nullopt};
    for (const auto& key : keys_) access_.push_back({key, grant_});
    acl_ = {{}, access_, {}, {}, {}, false};
  }
  CatalogueGrants(const CatalogueGrants&) = delete;
  CatalogueGrants& operator=(const CatalogueGrants&) = delete;

  const shell::AccessControlSet& acl() const { return acl_; }
  operator const shell::AccessControlSet&() const { return acl_; }
  // Every key granted, sorted.
  const std::vector<std::string>& keys() const { return keys_; }

 private:
  std::vector<std::string_view> labels_;
  std::vector<std::string> keys_;
  shell::CommandGrant grant_[1];
  std::vector<shell::CommandAccess> access_;
  shell::AccessControlSet acl_;
};

}  // namespace unit_test
