// Answers of a run that a Feishu message started go back to that chat. The
// Feishu bridge installs the sender once its client exists; until then every
// reply fails with "Feishu client not initialized".
#pragma once

#include <expected>
#include <functional>
#include <string>

namespace vorl::app::chat {

inline constexpr const char* kFeishuClientNotInitialized = "Feishu client not initialized";

// Sends `text` to the chat `chat_id` as a plain text message and waits for
// the platform; answers its message id or the error text.
using FeishuReplySender = std::function<std::expected<std::string, std::string>(const std::string& chat_id,
                                                                               const std::string& text)>;

// Replaces the installed sender; an empty one removes it. Thread-safe.
void set_feishu_reply_sender(FeishuReplySender sender);

// Sends one answer on a task of its own and logs the outcome; the caller
// never waits and nothing else changes.
void send_reply_to_feishu(std::string chat_id, std::string text);

}  // namespace vorl::app::chat
