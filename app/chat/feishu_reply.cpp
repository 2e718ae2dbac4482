// The installed reply sender and the reply task.
#include "app/chat/feishu_reply.hpp"

#include "app/chat/chat_log.hpp"
#include "app/runtime.hpp"
#include "base/locked.hpp"

namespace vorl::app::chat {
namespace {

// Created on first use and never deleted, so a reply task still running at program exit finds it
// alive.
base::Locked<FeishuReplySender>& installed_sender() {
  static auto* slot = new base::Locked<FeishuReplySender>();
  return *slot;
}

}  // namespace

void set_feishu_reply_sender(FeishuReplySender sender) { *installed_sender().lock() = std::move(sender); }

void send_reply_to_feishu(std::string chat_id, std::string text) {
  task_runner().spawn([chat_id = std::move(chat_id), text = std::move(text)] {
    // Copies the sender out; the lock ends with this statement and is not held while the platform
    // answers.
    FeishuReplySender sender = *installed_sender().lock();
    // Calling an empty std::function would throw, so a missing sender becomes an error text.
    auto sent = sender ? sender(chat_id, text) : std::unexpected(std::string(kFeishuClientNotInitialized));
    if (sent) {
      chat_log()->info("Assistant message sent to Feishu");
    } else {
      chat_log()->error("Failed to send assistant message to Feishu: {}", sent.error());
    }
  });
}

}  // namespace vorl::app::chat
