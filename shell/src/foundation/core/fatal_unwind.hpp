// How fatal() ends a thread started by runOnNamedThread (internal).
#pragma once

namespace shell::detail {

// Thrown by fatal() inside a named thread; caught only at that thread's top.
struct FatalUnwind {};

bool insideNamedThread();

}  // namespace shell::detail
