// The one way the process reports an unrecoverable error.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

namespace shell {

inline constexpr int kFatalExitStatus = 101;

// Writes the fatal-error report to standard error: the thread's name, the
// source location, then the message.
//
// On the main thread the process then ends at once with status 101, without
// clean-up. On a thread started by runOnNamedThread the report ends that
// thread instead, and the thread's owner sees that it failed.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// The report's text exactly as fatal() writes it.
std::string fatalReport(std::string_view threadName, std::string_view message,
                        const std::source_location& where);

}  // namespace shell
