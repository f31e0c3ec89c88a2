// The agent's application context, built by code that the build step
// generates from agent.json and the icons.
#pragma once

#include "shell/context.hpp"

namespace pellora {

// Builds the whole context from compiled-in constants: reads nothing from
// the environment, the file system or the arguments.
shell::ApplicationContext buildApplicationContext();

}  // namespace pellora
