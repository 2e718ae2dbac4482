// The rules of classify_llm_error, tried in order.
#include "app/chat/error_classification.hpp"

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/json/value.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace vorl::app::chat {
namespace {

using nlohmann::json;

// The JSON value that starts at `opening` and runs to the end of the text
// (only white space after it); none when the opening is absent or it fails to parse.
std::optional<json> body_from(std::string_view text, std::string_view opening) {
  const std::size_t at = text.find(opening);
  if (at == std::string_view::npos) return std::nullopt;
  auto value = base::json::parse_json_value(text.substr(at));
  if (!value) return std::nullopt;
  return std::move(*value);
}

const std::string* string_member(const json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(key);
  return found != value.end() && found->is_string() ? found->get_ptr<const std::string*>() : nullptr;
}

// {"type":"error","error":{"type":…,"message":…}} or a top-level message.
std::optional<std::string> typed_error_body(std::string_view text) {
  auto body = body_from(text, R"({"type":"error")");
  if (!body || !body->is_object()) return std::nullopt;
  auto error = body->find("error");
  if (error != body->end() && error->is_object() && !error->empty()) {
    if (const auto* message = string_member(*error, "message")) return *message;
    if (const auto* type = string_member(*error, "type")) return "API Error: " + *type;
  }
  if (const auto* message = string_member(*body, "message")) return *message;
  return std::nullopt;
}

std::optional<std::string> message_body(std::string_view text) {
  auto body = body_from(text, R"({"message":")");
  if (!body) return std::nullopt;
  if (const auto* message = string_member(*body, "message")) return *message;
  return std::nullopt;
}

std::optional<std::string> keyword(std::string_view text) {
  struct Rule {
    std::array<std::string_view, 2> words;
    const char* answer;
  };
  static constexpr std::array<Rule, 5> kRules = {{
      {{"context window", "context_length"}, "Context window exceeds limit"},
      {{"rate limit", "529"}, "Rate limit exceeded"},
      {{"timeout", ""}, "Request timeout"},
      {{"authentication", "api key"}, "Authentication failed"},
      {{"invalid params", ""}, "Invalid parameters"},
  }};
  const std::string lower = base::lower_case(text);
  for (const Rule& rule : kRules) {
    for (std::string_view word : rule.words) {
      if (!word.empty() && lower.find(word) != std::string::npos) return rule.answer;
    }
  }
  return std::nullopt;
}

std::optional<std::string> error_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find("error") != std::string_view::npos || line.find("Error") != std::string_view::npos) {
      return std::string(base::trim_space(line));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

// About as many characters as the whole status line shows at the window's
// first width; the page cuts the rest with an ellipsis, and the log keeps all.
constexpr std::size_t kStatusWidth = 120;

// The service's own words: the first line that holds any, after the
// program's "LLM request failed: ", cut to the status line's width.
std::optional<std::string> own_words(std::string_view text) {
  constexpr std::string_view kLayer = "LLM request failed: ";
  while (text.starts_with(kLayer)) text.remove_prefix(kLayer.size());
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = base::trim_space(text.substr(0, end));
    if (!line.empty()) {
      if (base::char_count(line) <= kStatusWidth) return std::string(line);
      return std::string(base::trim_space(base::first_chars(line, kStatusWidth - 1))) + "\u2026";
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string classify_llm_error(std::string_view error_text) {
  for (auto rule : {typed_error_body, message_body, keyword, error_line, own_words}) {
    if (auto answer = rule(error_text)) return std::move(*answer);
  }
  return "Unknown error";
}

}  // namespace vorl::app::chat
