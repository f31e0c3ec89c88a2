// The agent's process entry. The process arguments go to GTK unchanged; the
// shell picks them up itself.
#include "lib.hpp"

int main() { return pellora::run(); }
