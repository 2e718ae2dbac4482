// The step table and the debug_info event.
#include "app/chat/progress.hpp"

#include <array>

#include <nlohmann/json.hpp>

namespace vorl::app::chat {
namespace {

// Looks up a step's key and its two texts in one constant table, then uses that row both for the
// page's event and for the run's debug line. The lookup goes by the numeric value of Step, so
// table and enum must stay in step. emit_debug_info goes through RunWriter::update, which skips
// the change when the run is no longer current, and hands the locked record to
// emit_debug_info_locked.
struct StepRow {
  std::string_view key;
  Texts texts;
};

// Rows follow the order of Step, so a new enumerator needs its row at the same position.
constexpr std::array<StepRow, 13> kSteps = {{
    {"checking_context", {"Checking context...", "检查上下文..."}},
    {"compacting", {"Compacting context...", "压缩上下文..."}},
    {"calling_llm_summary", {"Calling LLM for summary...", "调用 LLM 生成摘要..."}},
    {"compaction_failed", {"Compaction failed", "压缩失败"}},
    {"compaction_done", {"Compaction done", "压缩完成"}},
    {"saving_memory", {"Saving memory...", "保存记忆..."}},
    {"saving_memory", {"Saving long-term memory...", "保存长期记忆..."}},
    {"calling_llm_memory", {"Calling LLM for memory...", "调用 LLM 保存记忆..."}},
    {"memory_saved", {"Memory saved", "记忆已保存"}},
    {"memory_duplicate", {"Memory duplicate, skipped", "记忆已存在，跳过"}},
    {"memory_failed", {"Memory save failed", "保存记忆失败"}},
    {"syncing_messages", {"Syncing messages...", "同步消息..."}},
    {"agent_ended", {"Agent ended", "对话结束"}},
}};

// The enumerators count from 0: Step::SavingMemory, the sixth, reads kSteps[5].
const StepRow& row(Step step) { return kSteps[static_cast<std::size_t>(step)]; }

}  // namespace

std::string_view step_key(Step step) { return row(step).key; }
Texts step_texts(Step step) { return row(step).texts; }

void emit_debug_info_locked(const AppHandle& app, RunRecord& record, Step step, bool chinese) {
  const std::string_view text = row(step).texts.in(chinese);
  app.emit("debug_info", nlohmann::json{{"step", row(step).key}, {"message", text}});
  record.debug_info = std::string(text);
}

void emit_debug_info(const AppHandle& app, const RunWriter& run, Step step, bool chinese) {
  run.update([&](RunRecord& record) { emit_debug_info_locked(app, record, step, chinese); });
}

}  // namespace vorl::app::chat
