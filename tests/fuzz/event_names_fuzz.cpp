// Feeds event names as pages send them, one a line, to eventNameError, and
// registers listeners of those names (for native code, or a page of one of
// two web views, some with a target) in the listener registry, then removes
// some and drops a web view.
// Checks: a name is accepted exactly when it is 1 to 256 bytes of letters,
// digits, "-", "/", ":" and "_"; the refusal quotes at most 64 bytes of it;
// the registry reaches, in the order they were added, exactly the listeners
// of a name (and of a target), and forgets a web view's listeners with it.
#include <algorithm>
#include <cctype>

#include "events/registry.hpp"
#include "fuzz_check.hpp"

using namespace shell;
using namespace shell::events;

namespace {

bool allowedName(std::string_view name) {
  if (name.empty() || name.size() > kMaxEventNameBytes) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '-' && c != '/' && c != ':' && c != '_') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest = fuzzText(data, size);
  Registry registry;
  std::vector<Listener> model;
  const std::string_view webviews[] = {"", "main-view", "other-view"};
  std::size_t line = 0;
  while (!rest.empty() && line < 200) {
    const std::string_view name = takeUntil(rest, '\n');
    const auto error = eventNameError(name);
    FUZZ_CHECK(error.has_value() != allowedName(name));
    if (error) {
      FUZZ_CHECK(error->starts_with("invalid event name `"));
      FUZZ_CHECK(error->size() <= std::string_view("invalid event name ``").size() + 64 + 3);
      FUZZ_CHECK(error->find(name.substr(0, 64)) != std::string::npos);
    }
    Listener listener;
    listener.key = std::string(name);
    listener.webview = std::string(webviews[line % 3]);
    listener.window = listener.webview.empty() ? "" : "main";
    if (line % 4 == 1) listener.target = "other-view";
    ++line;
    const auto id = registry.add(listener);
    FUZZ_CHECK(model.empty() || id > model.back().id);
    listener.id = id;
    model.push_back(listener);
    if (line % 5 == 0) {  // the page takes back the listener before this one
      const Listener& earlier = model[model.size() - 2];
      FUZZ_CHECK(registry.remove(earlier.key, earlier.id, earlier.webview));
      FUZZ_CHECK(!registry.remove(earlier.key, earlier.id, earlier.webview));
      model.erase(model.end() - 2);
    }
  }
  for (const Listener& listener : model) {
    for (std::optional<std::string_view> target : {std::optional<std::string_view>(), std::optional<std::string_view>("main"),
                                                   std::optional<std::string_view>("other-view")}) {
      const auto found = registry.matching(listener.key, target);
      std::vector<std::uint64_t> expected;
      for (const Listener& l : model)
        if (l.key == listener.key && (!target || l.addressedBy(*target))) expected.push_back(l.id);
      FUZZ_CHECK(found.size() == expected.size());
      for (std::size_t i = 0; i < found.size(); ++i) FUZZ_CHECK(found[i].id == expected[i]);
    }
  }
  const auto views = static_cast<std::size_t>(std::count_if(model.begin(), model.end(), [](const Listener& l) {
    return l.webview == "main-view";
  }));
  FUZZ_CHECK(registry.countFor("main-view") == views);
  FUZZ_CHECK(registry.dropWebview("main-view") == views);
  FUZZ_CHECK(registry.countFor("main-view") == 0);
  return 0;
}
