// Where the unit tests find the project's own files: the permission
// catalogue, the agent's configuration, capabilities, icon and page, and the
// documents. The paths are compiled into one small file of the test tree
// (source_paths.cpp.in): were they compile definitions of every test file,
// the compiler cache would hash each test file anew in every clone of the
// project.
#pragma once

namespace source_paths {

extern const char* const kShellPermissions;  // shell/permissions
extern const char* const kAgentJson;         // native/agent.json
extern const char* const kCapabilities;      // native/capabilities
extern const char* const kIconPng;           // native/icons/32x32.png
extern const char* const kPageFolder;        // dist
extern const char* const kWindowDoc;         // docs/api/window.md

}  // namespace source_paths
