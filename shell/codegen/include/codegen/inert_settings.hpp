// The settings of agent.json that the shell reads but does not act on. Set
// to anything but their neutral value they would silently do nothing (a
// content security policy never applied, a proxy never used, a package
// field no package carries), so the build step refuses them by name.
#pragma once

#include <string>
#include <vector>

#include "shell/configuration.hpp"

namespace codegen {

struct InertSetting {
  std::string path;     // e.g. "configuration.windows[0].proxyUrl"
  std::string neutral;  // the value it must keep, as JSON, e.g. "null"
};

// Every inert setting of `configuration` that is not at its neutral value,
// in the order of the file.
std::vector<InertSetting> inertSettingsInUse(const shell::AgentConfiguration& configuration);

}  // namespace codegen
