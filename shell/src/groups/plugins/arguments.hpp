// Reading a command's arguments object with one clear error for the first
// thing that is wrong, so that every plugin rejects bad input the same way.
//
//   Arguments args(request.args);
//   auto label = args.optionalString("label");
//   double x = args.number("x", -1e6, 1e6);
//   if (!args.ok()) return request.responder.reject(args.error());
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/invoke.hpp"

namespace shell::plugins {

class Arguments {
 public:
  // Longer strings are refused: no command of the shell needs more.
  static constexpr std::size_t kMaxStringBytes = 64 * 1024;

  explicit Arguments(const Json& args);
  // A reader that may move large values (bytes) out of `args` as it reads
  // them, instead of copying them.
  explicit Arguments(Json& args);

  bool ok() const { return error_.empty(); }
  // The first problem found, e.g. "invalid argument `label`: expected a string".
  const std::string& error() const { return error_; }

  std::optional<std::string> optionalString(std::string_view key);
  std::string string(std::string_view key);
  std::optional<double> optionalNumber(std::string_view key, double min, double max);
  double number(std::string_view key, double min, double max);
  std::optional<std::int64_t> optionalInteger(std::string_view key, std::int64_t min, std::int64_t max);
  std::int64_t integer(std::string_view key, std::int64_t min, std::int64_t max);
  std::optional<bool> optionalBoolean(std::string_view key);
  bool boolean(std::string_view key);
  // Bytes, at most `maxBytes` of them: as they came when the page sent
  // binary data (a typed array, an ArrayBuffer), or from an array of whole
  // numbers from 0 to 255 (how bytes travel in JSON).
  std::optional<std::vector<std::uint8_t>> optionalBytes(std::string_view key, std::size_t maxBytes);
  std::vector<std::uint8_t> bytes(std::string_view key, std::size_t maxBytes);
  // The raw value (for plugins that read structured values themselves);
  // null when absent.
  const Json& value(std::string_view key) const;

  // Records a problem of the plugin's own (kept only if none came before).
  void fail(std::string message);

 private:
  const Json* find(std::string_view key) const;
  void invalid(std::string_view key, std::string_view expected);

  const Json& args_;
  bool movable_ = false;
  std::string error_;
};

}  // namespace shell::plugins
