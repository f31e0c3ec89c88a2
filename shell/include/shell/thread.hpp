// A named thread with a chosen stack size, run to completion.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <type_traits>
#include <string_view>
#include <utility>

namespace shell {

// Runs `work` on a new thread named `name` with a stack of `stackBytes`,
// and blocks until it ends. Returns false when the thread failed through
// fatal(); the thread has then written its own report.
// If the thread cannot be created, that is fatal for the caller:
// "unable to create thread with <N>MiB stack: <the system's reason>".
bool runOnNamedThread(std::string_view name, std::size_t stackBytes,
                      const std::function<void()>& work);

// The same, carrying the work's result out of the thread; empty when the
// thread failed.
template <class Work>
auto computeOnNamedThread(std::string_view name, std::size_t stackBytes, Work&& work)
    -> std::optional<std::invoke_result_t<Work>> {
  std::optional<std::invoke_result_t<Work>> result;
  if (!runOnNamedThread(name, stackBytes, [&] { result.emplace(work()); })) return std::nullopt;
  return result;
}

// The name under which the calling thread appears in fatal reports.
std::string_view currentThreadName();

}  // namespace shell
