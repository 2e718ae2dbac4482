// The JSON form of content blocks and image formats inside agent messages.
// Blocks are written by llm::write_content_block_json (members in table
// order, an absent optional member left out); this reads them back.
#pragma once

#include <vector>

#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/writer.hpp"
#include "llm/content_block.hpp"
#include "llm/enums.hpp"

namespace vorl::agent {

// An array of block objects tagged by "type" ("text", "thinking", "image",
// "toolCall"), "type" anywhere among the members. Also taken: a block as an
// array [tag, members in table order...] and the tag as its index 0-3. The
// first block that fails fails the list; anything but an array fails with
// "invalid type: {}, expected a sequence".
[[nodiscard]] base::json::Result<std::vector<llm::ContentBlock>> read_content_block_list(
    const base::json::BufferedValue& value);
[[nodiscard]] base::json::Result<llm::ContentBlock> read_content_block(
    const base::json::BufferedValue& value);

// "Png", "Jpeg", "Webp" or "Gif" exactly, or an object whose single member
// names one and holds null or {}.
[[nodiscard]] base::json::Result<llm::ImageFormat> read_image_format_from_content(
    const base::json::BufferedValue& value);

// The member "format" of an image block, in the writer's style.
void write_image_format_field(base::json::Writer& writer, llm::ImageFormat format);

}  // namespace vorl::agent
