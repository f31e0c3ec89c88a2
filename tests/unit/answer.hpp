// What the page receives for one request, as the unit tests record it.
#pragma once

#include <ostream>

#include "shell/invoke.hpp"

namespace unit_test {

struct Answer {
  bool ok;
  shell::Json value;
  bool operator==(const Answer&) const = default;
};

inline void PrintTo(const Answer& a, std::ostream* os) { *os << (a.ok ? "ok " : "error ") << a.value.dump(); }

}  // namespace unit_test
