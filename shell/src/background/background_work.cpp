/*
 * Runs a job's work on a pool thread and then its done step on the main loop. One heap-allocated
 * Job travels from runInBackground through runOnWorker to finishOnMainThread, which frees it.
 */
#include "background/background_work.hpp"

#include <glib.h>

#include <exception>
#include <string>

#include "core/log.hpp"

namespace shell {
namespace {

struct Job {
  std::function<void()> work;
  std::function<void()> done;
};

// An exception must not unwind into GLib's C frames, so it is logged and swallowed; done therefore
// runs even when work threw.
void runGuarded(const std::function<void()>& step, const char* what) {
  try {
    step();
  } catch (const std::exception& error) {
    log::error(std::string("background ") + what + " failed: " + error.what());
  } catch (...) {
    log::error(std::string("background ") + what + " failed");
  }
}

gboolean finishOnMainThread(gpointer data) {
  auto* job = static_cast<Job*>(data);
  runGuarded(job->done, "reply");
  delete job;
  return G_SOURCE_REMOVE;
}

void runOnWorker(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  runGuarded(job->work, "work");
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, finishOnMainThread, job, nullptr);
}

GThreadPool* pool() {
  // Made on first use and kept for the process's life: the workers it
  // starts end themselves once idle.
  static GThreadPool* shared = g_thread_pool_new(runOnWorker, nullptr, kBackgroundWorkers, FALSE, nullptr);
  return shared;
}

}  // namespace

void runInBackground(std::function<void()> work, std::function<void()> done) {
  // Once kBackgroundWorkers jobs are running, further ones wait in the pool's queue.
  g_thread_pool_push(pool(), new Job{std::move(work), std::move(done)}, nullptr);
}

}  // namespace shell
