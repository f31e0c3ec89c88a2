/*
 * Turns runtime values into C++ source text: string bytes, doubles and byte arrays become literals
 * or initialiser items that the generated file compiles back to the same values.
 */
#include "codegen/cpp.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace codegen {

std::string cppStringLiteral(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {  // '?' could start a trigraph in older dialects
      out += static_cast<char>(c);
    } else {
      // Octal escapes end after three digits, so a digit that follows in the text is not absorbed:
      // newline then "1" gives \0121.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  out += '"';
  return out;
}

std::string cppDoubleLiteral(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("a configured number must be finite");
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  std::string literal = text;
  // "%.17g" prints 2.0 as "2", an int literal; ".0" keeps it a double, while "1e+20" already is
  // one.
  if (literal.find_first_of(".e") == std::string::npos) literal += ".0";
  return literal;
}

std::string cppByteList(std::span<const std::uint8_t> bytes, std::size_t perLine) {
  std::string out;
  out.reserve(bytes.size() * 6);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char item[8];
    std::snprintf(item, sizeof item, "0x%02x,", bytes[i]);
    out += item;
    out += (i + 1) % perLine == 0 || i + 1 == bytes.size() ? '\n' : ' ';
  }
  return out;
}

}  // namespace codegen
