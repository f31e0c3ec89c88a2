/*
 * Dumps JSON as text; past 40 bytes, keeps 37 plus "...".
 */
#include "codegen/reflect.hpp"

namespace codegen::detail {

std::string describe(const Json& value) {
  std::string text = value.dump();
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

}  // namespace codegen::detail
