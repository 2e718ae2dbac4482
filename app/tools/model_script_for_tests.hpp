// Test support for the tools' end-to-end tests: a configured model served by
// a loopback fake, and the streamed replies in which it calls a tool. Header
// only, so nothing of it is linked into the program.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "core/config/paths.hpp"
#include "llm/json_value.hpp"
#include "testing/sse.hpp"

namespace vorl::testing {

inline void write_config_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Settings and catalogue naming the model "m1" of provider "local", a
// chat-completions model served at `base_url` whose key is read from
// `key_variable`.
inline void configure_model(const std::string& base_url, const std::string& key_variable) {
  using llm::JsonValue;
  write_config_text(core::config::settings_path(),
                    JsonValue{{"active_provider", "local"}, {"active_model", "m1"}}.dump());
  const JsonValue model = {
      {"id", "m1"},
      {"name", "Model One"},
      {"base_url", base_url},
      {"api_key_env", key_variable},
      {"api_type", "openai"},
      {"reasoning", false},
      {"vision", false},
      {"input", {"text"}},
      {"cost", {{"input", 0}, {"output", 0}, {"cache_read", 0}, {"cache_write", 0}}},
      {"context_window", 100000},
      {"max_tokens", 1000}};
  write_config_text(
      core::config::models_config_path(),
      JsonValue{{"providers", {{"local", {{"user_agent", nullptr}, {"models", {model}}}}}}}.dump());
}

// A streamed reply that calls `tool` once with `arguments`.
inline std::string tool_call_reply(const std::string& tool, const char* id,
                                   const llm::JsonValue& arguments) {
  using llm::JsonValue;
  const JsonValue call = {{"index", 0},
                          {"id", id},
                          {"type", "function"},
                          {"function", {{"name", tool}, {"arguments", arguments.dump()}}}};
  const JsonValue chunk = {
      {"choices", {{{"index", 0}, {"delta", {{"tool_calls", JsonValue::array({call})}}}}}}};
  return sse_text({chunk.dump(),
                   R"({"choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}]})",
                   "[DONE]"});
}

// A streamed reply of plain text that ends the run.
inline std::string text_reply(const std::string& text) {
  using llm::JsonValue;
  const JsonValue chunk = {{"choices", {{{"index", 0}, {"delta", {{"content", text}}}}}}};
  return sse_text({chunk.dump(), R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})",
                   "[DONE]"});
}

}  // namespace vorl::testing
