// Reading a service's error words.
#include "llm/wire/error_words.hpp"

#include "base/try.hpp"

namespace vorl::llm::wire {

using base::json::Kind;

JsonResult<std::optional<std::string>> read_error_words(base::json::Reader& reader) {
  if (VORL_TRY(reader.peek()) != Kind::Object) {
    VORL_TRY(reader.skip_value());
    return std::nullopt;
  }
  VORL_TRY(reader.begin_object("a map"));
  std::optional<std::string> message;
  std::optional<std::string> type;
  while (const auto key = VORL_TRY(reader.next_key())) {
    std::optional<std::string>* words = *key == "message" ? &message : *key == "type" ? &type : nullptr;
    if (words == nullptr) {
      VORL_TRY(reader.skip_value());
      continue;
    }
    words->reset();  // a key given again counts as given once, with its last value
    if (VORL_TRY(reader.peek()) == Kind::String) {
      *words = VORL_TRY(reader.read_string());
    } else {
      VORL_TRY(reader.skip_value());
    }
  }
  VORL_TRY(reader.end_object());
  return message ? message : type;
}

}  // namespace vorl::llm::wire
