// Feeds accelerator texts as pages write them for menu items ("Ctrl+Shift+S",
// "Alt+F4", ...) to parseAccelerator: the whole input, and each line of it.
// Checks: an accelerator has a key and only the four modifiers it can name;
// a refusal says so and stays short whatever the text; names are read
// without regard to case, and spaces around a name change nothing.
#include <cctype>

#include "fuzz_check.hpp"
#include "plugins/menu/accelerator.hpp"

using namespace shell::plugins::menu;

namespace {

constexpr auto kNamed = GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;

std::optional<Accelerator> parse(std::string_view text) {
  auto accelerator = parseAccelerator(text);
  if (!accelerator) {
    FUZZ_CHECK(accelerator.error().starts_with("invalid accelerator `"));
    FUZZ_CHECK(accelerator.error().size() <= 640);
    return std::nullopt;
  }
  FUZZ_CHECK(accelerator->key != 0 && (accelerator->modifiers & ~kNamed) == 0);
  return *accelerator;
}

void checkText(std::string_view text) {
  const auto accelerator = parse(text);
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  FUZZ_CHECK(parse(upper) == accelerator);
  if (text.size() + 2 <= 256) {
    // Spaces around every name: after each "+" and before it.
    std::string spaced = " ";
    for (char c : text) spaced += c == '+' ? std::string(" + ") : std::string(1, c);
    spaced += ' ';
    if (spaced.size() <= 256 && text.find(' ') == std::string_view::npos) FUZZ_CHECK(parse(spaced) == accelerator);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzzText(data, size);
  checkText(rest);
  for (int lines = 0; !rest.empty() && lines < 32; ++lines) checkText(takeUntil(rest, '\n'));
  return 0;
}
