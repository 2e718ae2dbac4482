// What browser_open may load: an absolute http or https address, in the form
// the view is given (scheme and host in lower case, a default port dropped,
// an empty path as "/"), or about:blank. Other schemes are refused: file:
// would let a reading fetch any local file, javascript: runs code.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vorl::app::browser {

// The address, or the reason in the URL parsers' wording ("relative URL
// without a base", "empty host", "invalid port number", …) or "only http,
// https and about:blank can be opened".
[[nodiscard]] std::expected<std::string, std::string> parse_open_address(std::string_view text);

}  // namespace vorl::app::browser
