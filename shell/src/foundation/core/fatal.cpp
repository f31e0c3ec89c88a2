/*
 * Composes the report of an unrecoverable error, writes it to standard error, and then ends the
 * calling thread or the whole process. Inside a thread started by runOnNamedThread it throws, so
 * that the thread's entry function can report the failure to the waiting owner; elsewhere the
 * process exits.
 */
#include "shell/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fatal_unwind.hpp"
#include "shell/thread.hpp"

namespace shell {

std::string fatalReport(std::string_view threadName, std::string_view message,
                        const std::source_location& where) {
  std::string report = "fatal error in thread '";
  report += threadName;
  report += "' at ";
  report += where.file_name();
  report += ':';
  report += std::to_string(where.line());
  report += ':';
  report += std::to_string(where.column());
  report += ":\n";
  report += message;
  report += '\n';
  return report;
}

void fatal(std::string_view message, std::source_location where) {
  const std::string report = fatalReport(currentThreadName(), message, where);
  // Written and flushed before either way out, since std::_Exit need not flush stdio buffers.
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  if (detail::insideNamedThread()) throw detail::FatalUnwind{};
  // No clean-up: destructors and exit handlers of a half-started GUI stack
  // may themselves fail.
  std::_Exit(kFatalExitStatus);
}

}  // namespace shell
