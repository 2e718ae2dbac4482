// Compact JSON of the command reply records. Their members are written as the
// settings files write theirs (an absent value as null), through one helper.
#include "core/session/records/reply_records.hpp"

#include <tuple>

#include "core/config/models_json.hpp"
#include "core/config/settings_records.hpp"

namespace vorl::core::session {
namespace {

using base::json::Writer;
using config::write_plain_member;
using config::write_plain_members;

// A whole reply body: one compact object whose members `write_members` writes.
template <class WriteMembers>
std::string object_text(WriteMembers&& write_members) {
  // The braces are written here, so a callback writes members only and must not open or close the
  // outer object.
  Writer w;
  w.begin_object();
  write_members(w);
  w.end_object();
  return w.take();
}

}  // namespace

// Gives 25 for 50 of 200 tokens and 150 for 300 of 200. The zero test comes first because the
// floating-point division would otherwise yield infinity or NaN, which is written as null and not
// as a number. Both counts become 32-bit floats before dividing, so very large ones are rounded.
ContextStats context_stats_of(std::uint64_t current_tokens, std::uint64_t max_tokens) {
  const float percentage =
      max_tokens == 0
          ? 0.0f
          : static_cast<float>(current_tokens) / static_cast<float>(max_tokens) * 100.0f;
  return {current_tokens, max_tokens, percentage};
}

void write_context_stats(Writer& w, const ContextStats& stats) {
  w.begin_object();
  // Names and references pair up by position, so both lists must change together.
  write_plain_members(w, {"current_tokens", "max_tokens", "percentage"},
                      std::tie(stats.current_tokens, stats.max_tokens, stats.percentage));
  w.end_object();
}

void write_context_stats_field(Writer& w, const AgentStatus& status) {
  // The key is written before the test, so it is present in the reply even when there are no
  // statistics.
  w.key("context_stats");
  if (status.context_stats)
    write_context_stats(w, *status.context_stats);
  else
    w.null();
}

std::string write_agent_status(const AgentStatus& status) {
  return object_text([&](Writer& w) {
    // The members are written in two steps around `context_stats`, which is a nested object and
    // needs its own writer. Merging or moving these calls would change the key order of the reply.
    write_plain_members(w,
                        {"provider", "model", "api_type", "tool_mode", "is_streaming",
                         "current_operation", "status"},
                        std::tie(status.provider, status.model, status.api_type, status.tool_mode,
                                 status.is_streaming, status.current_operation, status.status));
    write_context_stats_field(w, status);
    write_plain_member(w, "debug_info", status.debug_info);
  });
}

std::string wiki_status_to_json(const WikiStats& stats) {
  return object_text([&](Writer& w) {
    // Seven of the eight values share one integer type, so swapping two of them would still
    // compile and put counts under the wrong keys.
    write_plain_members(w,
                        {"total_pages", "daily_notes", "concepts", "sources", "pages",
                         "raw_files", "total_block_ids", "needs_compilation"},
                        std::tie(stats.total_pages, stats.daily_notes, stats.concepts,
                                 stats.sources, stats.pages, stats.raw_files,
                                 stats.total_block_ids, stats.needs_compilation));
  });
}

std::string providers_to_json(const config::ModelsConfig& config) {
  Writer w;
  // No object is opened here, so write_models_config has to write the complete value.
  config::write_models_config(w, config);
  return w.take();
}

void write_feishu_status(Writer& w, const FeishuStatus& status) {
  w.begin_object();
  // A default status gives `connected` as false and null for the three optional texts, so a reader
  // finds the same four keys in every state.
  write_plain_members(w, {"connected", "bot_name", "bot_open_id", "error"},
                      std::tie(status.connected, status.bot_name, status.bot_open_id, status.error));
  w.end_object();
}

std::string feishu_status_to_json(const FeishuStatus& status) {
  Writer w;
  write_feishu_status(w, status);
  return w.take();
}

}  // namespace vorl::core::session
