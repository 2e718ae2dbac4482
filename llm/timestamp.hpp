// The UTC date-time of model records. Written with base::format_utc_timestamp
// (ends in Z) in JSON and base::format_utc_offset_timestamp (ends in +00:00)
// in log lines.
#pragma once

#include "base/rfc3339.hpp"

namespace vorl::llm {

using Timestamp = base::UtcTime;

}  // namespace vorl::llm
