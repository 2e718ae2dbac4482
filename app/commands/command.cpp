// The two forms of a command's value.
#include "app/commands/command.hpp"

namespace vorl::app::commands {

// Gives a command's value as page text or as JSON; invalid UTF-8 in a JSON value is replaced,
// because a strict dump would throw.
std::string value_text(const CommandValue& value) {
  if (const auto* text = std::get_if<JsonText>(&value)) return text->text;
  return std::get<nlohmann::json>(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json value_json(const CommandValue& value) {
  // Exceptions are off: malformed text gives a discarded value.
  if (const auto* text = std::get_if<JsonText>(&value)) return nlohmann::json::parse(text->text, nullptr, false);
  return std::get<nlohmann::json>(value);
}

}  // namespace vorl::app::commands
