// The process's arguments, as the process received them.
#pragma once

namespace shell::app {

struct ProcessArguments {
  int* argc;
  char*** argv;
};

// The arguments of main(), captured when the shell is loaded, so that GTK
// gets them unchanged although the application's entry hands over none.
ProcessArguments processArguments();

}  // namespace shell::app
