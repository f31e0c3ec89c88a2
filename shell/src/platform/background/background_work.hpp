// Work that must not hold the main thread (decoding a page's image, reading
// a file it names) runs on a small pool of worker threads; its result comes
// back on the main loop's thread, where replies and GTK live.
#pragma once

#include <functional>

namespace shell {

// The most workers that run at once. The rest of the work waits its turn,
// so that pages cannot take every core of the machine.
inline constexpr int kBackgroundWorkers = 2;

// Runs `work` on a worker thread, then `done` on the thread of the default
// main context, once `work` has returned. `work` must not touch GTK, WebKit
// or anything the main thread owns; both are destroyed on the main thread.
// An exception that escapes either is logged and dropped.
void runInBackground(std::function<void()> work, std::function<void()> done);

}  // namespace shell
