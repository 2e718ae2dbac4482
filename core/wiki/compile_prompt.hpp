// The prompt that asks the agent to work the raw files into pages, with the
// wiki's current counts.
#pragma once

#include <string>

#include "core/session/records/reply_records.hpp"

namespace vorl::core::wiki {

[[nodiscard]] std::string compile_prompt_text(const session::WikiStats& stats);

}  // namespace vorl::core::wiki
