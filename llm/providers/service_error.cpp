// Reading a service's error out of a stream payload.
#include "llm/providers/service_error.hpp"

#include "base/json/value.hpp"

namespace vorl::llm::providers {

std::optional<std::string> service_error_message(const JsonValue& payload) {
  if (!payload.is_object()) return std::nullopt;
  auto error = payload.find("error");
  if (error == payload.end() || !error->is_object()) return std::nullopt;
  for (const char* key : {"message", "type"}) {
    auto text = error->find(key);
    if (text != error->end() && text->is_string()) return text->get<std::string>();
  }
  return std::nullopt;
}

std::optional<std::string> service_error_message(std::string_view payload) {
  auto value = base::json::parse_json_value(payload);
  if (!value) return std::nullopt;
  return service_error_message(*value);
}

std::string refusal_text(const std::optional<std::string>& explanation) {
  std::string text = "The model refused the request";
  if (explanation && !explanation->empty()) text += ": " + *explanation;
  return text;
}

}  // namespace vorl::llm::providers
