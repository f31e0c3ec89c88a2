#include "shell/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/callback_guard.hpp"
#include "fatal_unwind.hpp"
#include "shell/fatal.hpp"

namespace shell {
namespace {

thread_local std::string tNamedThread;  // empty outside runOnNamedThread

struct ThreadStart {
  std::string name;
  const std::function<void()>* work;
  bool failed = false;
};

void* threadMain(void* raw) {
  auto* start = static_cast<ThreadStart*>(raw);
  tNamedThread = start->name;
  // The kernel keeps at most 15 bytes of a thread's name; reports use the full one.
  pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
  // The thread's owner waits for its result: any other exception is as
  // fatal to the thread as fatal() itself, and ends it the same way.
  try {
    guarded("uncaught exception", OnThrow::Fatal, *start->work);
  } catch (const detail::FatalUnwind&) {
    start->failed = true;
  }
  return nullptr;
}

std::string describeStack(std::size_t bytes) {
  if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + "MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

namespace detail {
bool insideNamedThread() { return !tNamedThread.empty(); }
}  // namespace detail

std::string_view currentThreadName() {
  if (!tNamedThread.empty()) return tNamedThread;
  if (gettid() == getpid()) return "main";
  thread_local char systemName[16] = {};
  if (pthread_getname_np(pthread_self(), systemName, sizeof systemName) != 0 || systemName[0] == '\0')
    return "<unnamed>";
  return systemName;
}

bool runOnNamedThread(std::string_view name, std::size_t stackBytes, const std::function<void()>& work) {
  ThreadStart start{std::string(name), &work};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, stackBytes);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attributes, threadMain, &start);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fatal("unable to create thread with " + describeStack(stackBytes) + " stack: " + std::strerror(error));
  pthread_join(thread, nullptr);
  return !start.failed;
}

}  // namespace shell
