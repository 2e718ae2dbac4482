// One append to the chat's session: what its answer tells the caller, and
// what reaches the log, when there is no session, when the write works and
// when it fails.
#include "app/chat/run_saves.hpp"

#include <cerrno>

#include <gtest/gtest.h>

#include "app/chat/chat_log.hpp"
#include "base/files_seam.hpp"
#include "core/session/manager.hpp"
#include "testing/log_capture.hpp"
#include "testing/temp_dir.hpp"

namespace vorl::app::chat {
namespace {

llm::Message assistant_text(const std::string& text) {
  llm::Message message;
  message.role = llm::Role::Assistant;
  message.content.emplace_back(llm::ContentBlock::Text{text, std::nullopt});
  return message;
}

ssize_t disk_full(int, const void*, size_t) {
  errno = ENOSPC;
  return -1;
}

TEST(AppendToSessionTest, TheAnswerTellsAFailedWriteFromASavedOne) {
  struct Case {
    const char* name;
    bool open_session;
    bool failing_write;
    SessionAppend answer;
    std::size_t message_entries;  // in the tree afterwards
    bool error_logged;
  };
  const Case cases[] = {
      {"no session", false, false, SessionAppend::NoSession, 0, false},
      {"saved", true, false, SessionAppend::Saved, 1, false},
      // The entry stays in the tree, so the caller must not add it again.
      {"write fails", true, true, SessionAppend::WriteFailed, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    SessionField field = make_field<std::shared_ptr<core::session::SessionManager>>();
    if (c.open_session) {
      auto manager = core::session::create_session_manager({.sessions_dir = dir.path() / "sessions"});
      ASSERT_TRUE(manager) << manager.error().to_string();
      *field->lock() = std::move(*manager);
    }
    testing::LogCapture log({std::string(kChatLogTarget)});
    SessionAppend answer;
    {
      base::files_seam::Calls calls = base::files_seam::calls();
      if (c.failing_write) calls.write = &disk_full;
      base::files_seam::ScopedCalls scoped(calls);
      answer = append_to_session(field, assistant_text("reply"), "Failed to save reply: {}");
    }
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(in_session(answer), c.open_session);
    std::size_t entries = 0;
    if (auto manager = *field->lock()) {
      for (const auto& [id, entry] : manager->current_session_info().entries) {
        if (std::holds_alternative<core::session::MessageEntry>(entry.value)) ++entries;
      }
    }
    EXPECT_EQ(entries, c.message_entries);
    EXPECT_EQ(log.contains("error Failed to save reply: IO error: "), c.error_logged);
  }
}

}  // namespace
}  // namespace vorl::app::chat
