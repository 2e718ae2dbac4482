// The catch-up rule and the session appends of a run.
#include "app/chat/run_saves.hpp"

#include "app/chat/chat_log.hpp"
#include "core/session/manager.hpp"

namespace vorl::app::chat {

// Works out which messages of a run still have to go into the session, and does one such append.
// unsaved compares the run with what RunSaves counted; append_to_session tells a missing session
// from a failed write.
std::vector<llm::Message> RunSaves::unsaved(const agent::MessageList& run) const {
  std::vector<llm::Message> missing;
  std::size_t assistants = 0;
  for (std::size_t i = 0; i < run.size(); ++i) {
    const llm::Message& message = run[i];
    bool saved = false;
    if (i == 0 && message.role == llm::Role::User) {
      saved = prompt_;
    } else if (message.role == llm::Role::Assistant) {
      // Assistants are matched by position: with 2 saved, the first two compare 0 and 1 below 2,
      // and the third (2 < 2) is missing.
      saved = assistants++ < assistants_;
    } else if (message.role == llm::Role::ToolResult && message.tool_call_id) {
      saved = results_.contains(*message.tool_call_id);
    }
    if (!saved) missing.push_back(message);
  }
  return missing;
}

SessionAppend append_to_session(const SessionField& session, const llm::Message& message,
                                fmt::format_string<std::string> failure) {
  // Held until the return, so the session tested is the one appended to.
  auto manager = session->lock();
  if (!*manager) return SessionAppend::NoSession;
  if (auto appended = (*manager)->append_entry(message); !appended) {
    chat_log()->error(failure, appended.error().to_string());
    return SessionAppend::WriteFailed;
  }
  return SessionAppend::Saved;
}

}  // namespace vorl::app::chat
