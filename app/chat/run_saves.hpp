// Which of a run's own messages reached the session, so that at the run's
// end the others are appended (in the run's order) and none goes twice,
// whatever a compaction did to the session meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "agent/loop_config.hpp"
#include "app/app_state.hpp"
#include "llm/message.hpp"

namespace vorl::app::chat {

class RunSaves {
 public:
  void prompt_saved() { prompt_ = true; }
  // The next assistant message of the run (they are saved in order).
  void assistant_saved() { ++assistants_; }
  void tool_result_saved(std::string tool_call_id) { results_.insert(std::move(tool_call_id)); }

  // The messages of `run` (prompt first) not saved yet, in order: the
  // prompt, assistants past those saved, results of other calls, anything else.
  [[nodiscard]] std::vector<llm::Message> unsaved(const agent::MessageList& run) const;

 private:
  bool prompt_ = false;
  std::size_t assistants_ = 0;
  std::unordered_set<std::string> results_;
};

using SessionField = Field<std::shared_ptr<core::session::SessionManager>>;

// What one append did.
enum class SessionAppend {
  NoSession,    // none is open: nothing was recorded
  Saved,        // in the session; its file has it or takes it at its first write
  WriteFailed,  // in the session's tree, not in its file: the session's next
                // successful write takes it along
};

// Whether the message is part of the session now, written or not, so that
// adding it again would make it appear twice.
[[nodiscard]] inline bool in_session(SessionAppend append) { return append != SessionAppend::NoSession; }

// Appends `message` to the open session under the field's lock. A failed
// write is logged at ERROR as `failure` (one "{}" for the error).
[[nodiscard]] SessionAppend append_to_session(const SessionField& session, const llm::Message& message,
                                              fmt::format_string<std::string> failure);

}  // namespace vorl::app::chat
