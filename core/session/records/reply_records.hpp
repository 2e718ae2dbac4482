// The replies of get_status, wiki_stats, get_models_config and
// get_feishu_status: plain records and their compact JSON, every key always
// present, an absent value written as null. Writing goes to memory and
// cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json/writer.hpp"
#include "core/config/models.hpp"

namespace vorl::core::session {

// The context gauge. `percentage` is current / max × 100 in 32-bit floating
// point, unclamped; a value that is not finite is written as null.
struct ContextStats {
  std::uint64_t current_tokens = 0;
  std::uint64_t max_tokens = 0;
  float percentage = 0;
  bool operator==(const ContextStats&) const = default;
};

// The gauge for an estimate against a window: the percentage in 32-bit
// floating point, 0 for an empty window, above 100 when the estimate is larger.
[[nodiscard]] ContextStats context_stats_of(std::uint64_t current_tokens,
                                            std::uint64_t max_tokens);

// A snapshot of the application state; the defaults are the state before
// initialisation.
struct AgentStatus {
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> api_type;
  std::string tool_mode = "build";
  bool is_streaming = false;
  std::string current_operation = "Idle";
  std::string status = "Ready";
  std::optional<ContextStats> context_stats;  // none without a session manager
  std::string debug_info;
  bool operator==(const AgentStatus&) const = default;
};

struct WikiStats {
  std::uint64_t total_pages = 0;
  std::uint64_t daily_notes = 0;
  std::uint64_t concepts = 0;
  std::uint64_t sources = 0;
  std::uint64_t pages = 0;
  std::uint64_t raw_files = 0;
  std::uint64_t total_block_ids = 0;
  bool needs_compilation = false;
  bool operator==(const WikiStats&) const = default;
};

// The messenger connection; the default is a bridge that never started.
struct FeishuStatus {
  bool connected = false;
  std::optional<std::string> bot_name;
  std::optional<std::string> bot_open_id;
  std::optional<std::string> error;  // the last connection error
  bool operator==(const FeishuStatus&) const = default;
};

// Whole reply bodies.
[[nodiscard]] std::string write_agent_status(const AgentStatus& status);
[[nodiscard]] std::string wiki_status_to_json(const WikiStats& stats);
// The catalogue as models.json holds it, in compact form.
[[nodiscard]] std::string providers_to_json(const config::ModelsConfig& config);
// Also the payload of the feishu_status event.
[[nodiscard]] std::string feishu_status_to_json(const FeishuStatus& status);

// The pieces, each written as the next value (or member) of `writer`.
void write_context_stats(base::json::Writer& writer, const ContextStats& stats);
// The key `context_stats` and its object, or null.
void write_context_stats_field(base::json::Writer& writer, const AgentStatus& status);
void write_feishu_status(base::json::Writer& writer, const FeishuStatus& status);

}  // namespace vorl::core::session
