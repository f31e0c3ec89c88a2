// Writing C++ source text: literals that reproduce values exactly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace codegen {

// A string literal holding exactly `bytes`: printable ASCII stays as it is,
// everything else becomes a three-digit octal escape (which, unlike a hex
// escape, cannot swallow the character that follows).
std::string cppStringLiteral(std::string_view bytes);

// A double literal that reads back as exactly `value`.
std::string cppDoubleLiteral(double value);

// The body of a byte-array initialiser: "0x1b, 0x2a, ...", wrapped in lines
// of `perLine` values.
std::string cppByteList(std::span<const std::uint8_t> bytes, std::size_t perLine = 16);

}  // namespace codegen
