// The strict wire check that runs before libprotobuf parses a frame:
// libprotobuf takes a known field number with the wrong wire type for an
// unknown field, and the text fields are bytes to it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorl::app::feishu::internal {

// Nothing when `bytes` is a well-formed Frame whose texts are UTF-8; else the
// cause, prefixed by the message and field where it was met
// ("Frame.headers[1].key: wire type 0, expected 2"). At most INT_MAX bytes.
[[nodiscard]] std::optional<std::string> scan_frame(std::string_view bytes);

}  // namespace vorl::app::feishu::internal
