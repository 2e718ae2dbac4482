// Reading a service's error out of a stream payload.
#include "llm/providers/service_error.hpp"

#include "base/try.hpp"
#include "llm/wire/error_words.hpp"

namespace vorl::llm::providers {
namespace {

// Scans a payload's top-level object for an "error" key and takes its words, skipping other
// values; a payload that is not an object gives no words.
JsonResult<std::optional<std::string>> read_payload_error(base::json::Reader& reader) {
  std::optional<std::string> words;
  if (VORL_TRY(reader.peek()) != base::json::Kind::Object) {
    VORL_TRY(reader.skip_value());
  } else {
    VORL_TRY(reader.begin_object("a map"));
    while (const auto key = VORL_TRY(reader.next_key())) {
      if (*key == "error") {
        words = VORL_TRY(wire::read_error_words(reader));
      } else {
        VORL_TRY(reader.skip_value());
      }
    }
    VORL_TRY(reader.end_object());
  }
  VORL_TRY(reader.finish());
  return words;
}

}  // namespace

std::optional<std::string> service_error_message(std::string_view payload) {
  base::json::Reader reader(payload, {.lone_halves = true});
  // A payload that fails to read gives nullopt, just like one without an error, so callers cannot
  // tell them apart.
  return read_payload_error(reader).value_or(std::nullopt);
}

std::string refusal_text(const std::optional<std::string>& explanation) {
  std::string text = "The model refused the request";
  // An empty explanation counts as missing, so the text never ends in a bare ": ".
  if (explanation && !explanation->empty()) text += ": " + *explanation;
  return text;
}

}  // namespace vorl::llm::providers
