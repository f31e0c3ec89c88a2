// The agent's process entry. The process arguments go to GTK unchanged; the
// shell picks them up itself.
#include "lib.hpp"

int main() {
  pellora::run();
  return 0;
}
