// The progress texts of the end of a run, in English and Chinese, and
// emit_debug_info, which shows a step to the page and makes it the status
// poll's debug line.
#pragma once

#include <string_view>

#include "app/app_handle.hpp"
#include "app/chat/run_state.hpp"

namespace vorl::app::chat {

enum class Step {
  CheckingContext,
  Compacting,
  CallingLlmSummary,
  CompactionFailed,
  CompactionDone,
  SavingMemory,          // a memory save without compaction
  SavingLongTermMemory,  // the memory of a compaction (same key, own text)
  CallingLlmMemory,
  MemorySaved,
  MemoryDuplicate,
  MemoryFailed,
  SyncingMessages,
  AgentEnded,
};

// A text with its Chinese twin; the interface language picks one.
struct Texts {
  std::string_view english;
  std::string_view chinese;
  [[nodiscard]] std::string_view in(bool chinese_texts) const { return chinese_texts ? chinese : english; }
};

// The stable key the page sees beside the text ("checking_context", ...).
[[nodiscard]] std::string_view step_key(Step step);
[[nodiscard]] Texts step_texts(Step step);

// Texts the end of a run writes or sends outside the steps.
inline constexpr Texts kCompactionComplete{"Compaction complete", "压缩完成"};
inline constexpr Texts kProcessingQueued{"Processing queued message...", "处理队列消息..."};
inline constexpr Texts kSendingMessage{"Sending message...", "发送消息..."};
inline constexpr Texts kMemorySavedMessage{"Memory saved", "记忆已保存"};
inline constexpr Texts kReadyForInput{"Ready for input", "可以输入消息"};

// Emits debug_info {step, message} and makes the text the debug line, inside
// one hold of the run state; both only while the run is current.
void emit_debug_info(const AppHandle& app, const RunWriter& run, Step step, bool chinese);
// The same under a hold the caller already has.
void emit_debug_info_locked(const AppHandle& app, RunRecord& record, Step step, bool chinese);

}  // namespace vorl::app::chat
