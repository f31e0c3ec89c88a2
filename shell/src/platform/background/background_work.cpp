#include "background/background_work.hpp"

#include <glib.h>

#include "core/callback_guard.hpp"

namespace shell {
namespace {

struct Job {
  std::function<void()> work;
  std::function<void()> done;
};

// Work and replies carry their own answers: a command that waits on them
// is rejected by its responder when they drop it, so a throw here needs
// only a log line.
gboolean finishOnMainThread(gpointer data) {
  auto* job = static_cast<Job*>(data);
  guarded("a background reply", OnThrow::Log, job->done);
  delete job;
  return G_SOURCE_REMOVE;
}

void runOnWorker(gpointer data, gpointer) {
  auto* job = static_cast<Job*>(data);
  guarded("background work", OnThrow::Log, job->work);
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
  g_thread_pool_push(pool(), new Job{std::move(work), std::move(done)}, nullptr);
}

}  // namespace shell
