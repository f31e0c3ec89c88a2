// Web addresses the configuration names (for example a development server).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Parses an absolute http or https URL and returns its normalised form:
// scheme and host in lower case, the scheme's default port dropped, and a
// path of "/" when none is given. Empty when the text is not such a URL.
std::optional<std::string> normalizeWebUrl(std::string_view text);

}  // namespace shell
