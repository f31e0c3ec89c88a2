#include "app/process_arguments.hpp"

namespace shell::app {
namespace {

int gArgc = 0;
char** gArgv = nullptr;

// glibc calls every function of .init_array with (argc, argv, envp) before
// main() runs; this is how the shell sees the arguments without the
// application's entry reading or passing them.
void captureArguments(int argc, char** argv, char**) {
  gArgc = argc;
  gArgv = argv;
}

[[gnu::section(".init_array"), gnu::used]] void (*const kCaptureArguments)(int, char**, char**) = captureArguments;

}  // namespace

ProcessArguments processArguments() { return {&gArgc, &gArgv}; }

}  // namespace shell::app
