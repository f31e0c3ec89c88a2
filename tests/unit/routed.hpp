// Plugin commands as the bridge routes them, for the unit tests of the
// operation groups: no page, no web view, only the router and the plugins.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "answer.hpp"
#include "bridge/router.hpp"
#include "plugins/plugins.hpp"

namespace unit_test {

// A host without windows, for the groups that work without one.
inline shell::plugins::PluginHost windowlessHost() {
  shell::plugins::PluginHost host;
  host.findWindow = [](std::string_view) { return nullptr; };
  host.allWindows = [] { return std::vector<shell::window::Window*>{}; };
  return host;
}

// Routes one request of local content from the web view `view` (in the
// window of the same label), with no application command handler, and
// returns every answer the page received now.
inline std::vector<Answer> routed(const shell::AccessControlSet& acl, const shell::bridge::PluginTable& plugins,
                                  const std::string& key, shell::Json args, const std::string& view = "main") {
  std::vector<Answer> answers;
  shell::Responder responder([&](bool ok, const shell::Json& value) { answers.push_back({ok, value}); },
                             "unanswered");
  // The arguments travel as text, as they come from a page.
  const std::string argsText = args.dump();
  shell::bridge::route(acl, plugins, [](shell::InvokeRequest) { return false; }, {{}, key, argsText},
                       {shell::Origin::localContent(), view, view}, std::move(responder));
  return answers;
}

// Routes one request like routed(), and runs the main loop until it is
// answered, for commands that answer once their work in the background is
// done. No answer within a minute is taken as none.
inline std::vector<Answer> routedAndAwaited(const shell::AccessControlSet& acl,
                                            const shell::bridge::PluginTable& plugins, const std::string& key,
                                            shell::Json args, const std::string& view = "main") {
  // Shared with the responder, which the background work may hold.
  auto answers = std::make_shared<std::vector<Answer>>();
  shell::Responder responder([answers](bool ok, const shell::Json& value) { answers->push_back({ok, value}); },
                             "unanswered");
  const std::string argsText = args.dump();
  shell::bridge::route(acl, plugins, [](shell::InvokeRequest) { return false; }, {{}, key, argsText},
                       {shell::Origin::localContent(), view, view}, std::move(responder));
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (answers->empty() && g_get_monotonic_time() < deadline)
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  return *answers;
}

// The one answer of a request that must be answered exactly once.
inline Answer routedOnce(const shell::AccessControlSet& acl, const shell::bridge::PluginTable& plugins,
                         const std::string& key, shell::Json args, const std::string& view = "main") {
  const std::vector<Answer> answers = routed(acl, plugins, key, std::move(args), view);
  EXPECT_EQ(answers.size(), 1u) << key;
  return answers.empty() ? Answer{false, "no answer"} : answers.front();
}

}  // namespace unit_test
