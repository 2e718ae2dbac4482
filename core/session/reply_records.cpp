// Compact JSON of the command reply records.
#include "core/session/reply_records.hpp"

namespace vorl::core::session {
namespace {

using base::json::Writer;

// Builds the compact JSON of the command replies by walking each record in a fixed key order. The
// member overloads write one key with its value and pick the JSON type from the C++ type of the
// argument. Functions that take a Writer add one value or field to a document the caller has
// begun, so they can be nested; those that return a string own the Writer and take its text at the
// end.
void member(Writer& w, std::string_view key, const std::string& value) {
  w.key(key);
  w.string(value);
}

// A missing value is written as null, not left out, so the set of keys is the same for every
// record.
void member(Writer& w, std::string_view key, const std::optional<std::string>& value) {
  w.key(key);
  if (value)
    w.string(*value);
  else
    w.null();
}

// Pass text as std::string: a bare const char* would choose this overload, because pointer to bool
// ranks above a conversion to a class, and the output would be true.
void member(Writer& w, std::string_view key, bool value) {
  w.key(key);
  w.boolean(value);
}

void member(Writer& w, std::string_view key, std::uint64_t value) {
  w.key(key);
  w.unsigned_integer(value);
}

// Kept apart from any double form so that 0.7f prints as 0.7; a value that is not finite becomes
// null.
void member(Writer& w, std::string_view key, float value) {
  w.key(key);
  w.float32(value);
}

}  // namespace

void write_context_stats(Writer& w, const ContextStats& stats) {
  w.begin_object();
  member(w, "current_tokens", stats.current_tokens);
  member(w, "max_tokens", stats.max_tokens);
  member(w, "percentage", stats.percentage);
  w.end_object();
}

// Writes the key itself as well as the value, so the caller must be inside an open object.
void write_context_stats_field(Writer& w, const AgentStatus& status) {
  w.key("context_stats");
  if (status.context_stats)
    write_context_stats(w, *status.context_stats);
  else
    w.null();
}

// The order of these calls is the order of the keys in the reply.
std::string write_agent_status(const AgentStatus& status) {
  Writer w;
  w.begin_object();
  member(w, "provider", status.provider);
  member(w, "model", status.model);
  member(w, "api_type", status.api_type);
  member(w, "tool_mode", status.tool_mode);
  member(w, "is_streaming", status.is_streaming);
  member(w, "current_operation", status.current_operation);
  member(w, "status", status.status);
  write_context_stats_field(w, status);
  member(w, "debug_info", status.debug_info);
  w.end_object();
  return w.take();
}

std::string wiki_status_to_json(const WikiStats& stats) {
  Writer w;
  w.begin_object();
  member(w, "total_pages", stats.total_pages);
  member(w, "daily_notes", stats.daily_notes);
  member(w, "concepts", stats.concepts);
  member(w, "sources", stats.sources);
  member(w, "pages", stats.pages);
  member(w, "raw_files", stats.raw_files);
  member(w, "total_block_ids", stats.total_block_ids);
  member(w, "needs_compilation", stats.needs_compilation);
  w.end_object();
  return w.take();
}

void write_cost_config(Writer& w, const config::CostConfig& cost) {
  w.begin_object();
  member(w, "input", cost.input);
  member(w, "output", cost.output);
  member(w, "cache_read", cost.cache_read);
  member(w, "cache_write", cost.cache_write);
  w.end_object();
}

void write_model_cost_field(Writer& w, const config::CostConfig& cost) {
  w.key("cost");
  write_cost_config(w, cost);
}

void write_model_config(Writer& w, const config::ModelConfig& model) {
  w.begin_object();
  member(w, "id", model.id);
  member(w, "name", model.name);
  member(w, "base_url", model.base_url);
  member(w, "api_key_env", model.api_key_env);
  member(w, "api_type", model.api_type);
  member(w, "reasoning", model.reasoning);
  member(w, "vision", model.vision);
  w.key("input");
  w.begin_array();
  for (const std::string& kind : model.input) w.string(kind);
  w.end_array();
  write_model_cost_field(w, model.cost);
  // The braces make the argument exactly std::uint64_t. A narrower integer would convert equally
  // well to bool, std::uint64_t or float and the call would be ambiguous; the braces also refuse a
  // narrowing conversion at compile time.
  member(w, "context_window", std::uint64_t{model.context_window});
  member(w, "max_tokens", std::uint64_t{model.max_tokens});
  w.end_object();
}

void write_provider_config(Writer& w, const config::ProviderConfig& provider) {
  w.begin_object();
  member(w, "user_agent", provider.user_agent);
  w.key("models");
  w.begin_array();
  for (const config::ModelConfig& model : provider.models) write_model_config(w, model);
  w.end_array();
  w.end_object();
}

std::string providers_to_json(const config::ModelsConfig& config) {
  Writer w;
  w.begin_object();
  w.key("providers");
  w.begin_object();
  // Providers come out in the iteration order of the container, with their names as keys, so the
  // names need to be unique.
  for (const auto& [name, provider] : config.providers) {
    w.key(name);
    write_provider_config(w, provider);
  }
  w.end_object();
  w.end_object();
  return w.take();
}

void write_feishu_status(Writer& w, const FeishuStatus& status) {
  w.begin_object();
  member(w, "connected", status.connected);
  member(w, "bot_name", status.bot_name);
  member(w, "bot_open_id", status.bot_open_id);
  member(w, "error", status.error);
  w.end_object();
}

std::string feishu_status_to_json(const FeishuStatus& status) {
  Writer w;
  write_feishu_status(w, status);
  return w.take();
}

}  // namespace vorl::core::session
