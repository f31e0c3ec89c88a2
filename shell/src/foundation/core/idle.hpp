// Work for the main loop once it has nothing more urgent to do, run through
// the callback guard.
#pragma once

#include <glib.h>

#include <functional>
#include <source_location>
#include <string>

#include "core/callback_guard.hpp"

namespace shell {

// Runs `once` on the default main context at `priority`, and returns the
// source's id: g_source_remove() drops `once` unrun. A throw from `once`
// becomes what `onThrow` says (see callback_guard.hpp), naming `where`.
inline guint runWhenIdle(gint priority, std::string where, OnThrow onThrow, std::function<void()> once,
                         const std::source_location& at = std::source_location::current()) {
  struct Work {
    std::string where;
    OnThrow onThrow;
    std::function<void()> once;
    std::source_location at;
  };
  return g_idle_add_full(
      priority,
      [](gpointer data) -> gboolean {
        auto& work = *static_cast<Work*>(data);
        guarded(work.where, work.onThrow, work.once, work.at);
        return G_SOURCE_REMOVE;
      },
      new Work{std::move(where), onThrow, std::move(once), at}, [](gpointer data) { delete static_cast<Work*>(data); });
}

}  // namespace shell
