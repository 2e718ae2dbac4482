// The text parts of a message's content blocks as the session export and the
// branch-summary prompt write them (each joins the parts with "\n").
#pragma once

#include <span>
#include <string>
#include <vector>

#include "llm/content_block.hpp"

namespace vorl::core::session {

// In block order: a text block's text (an empty one too), a thinking block
// as "<thinking>" + thinking + "</thinking>"; images and tool calls give nothing.
[[nodiscard]] std::vector<std::string> collect_export_text_parts(
    std::span<const llm::ContentBlock> blocks);

// The same, except that a thinking block gives "[Thinking]\n" + thinking.
[[nodiscard]] std::vector<std::string> collect_branch_text_parts(
    std::span<const llm::ContentBlock> blocks);

// The texts of the text blocks only, joined with "\n".
[[nodiscard]] std::string join_text_blocks(std::span<const llm::ContentBlock> blocks);

// `parts` joined with `separator`.
[[nodiscard]] std::string join_parts(std::span<const std::string> parts, std::string_view separator);

}  // namespace vorl::core::session
