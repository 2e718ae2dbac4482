// The JSON form of a custom message's body: a string, or an array of content
// blocks. Shared by custom agent messages and custom-message session entries.
#pragma once

#include "agent/types/agent_message.hpp"
#include "base/json/buffered.hpp"
#include "base/json/error.hpp"
#include "base/json/writer.hpp"

namespace vorl::agent {

void write_custom_message_content_json(base::json::Writer& writer,
                                       const CustomMessageContent& content);

// Tries a string first, then a block list; when both fail the only text is
// "data did not match any variant of untagged enum CustomMessageContent".
[[nodiscard]] base::json::Result<CustomMessageContent> read_custom_message_content(
    const base::json::BufferedValue& value);

}  // namespace vorl::agent
