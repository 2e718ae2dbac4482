// Buffered-value readers of strings, flags, counts, times and generic values.
#include "agent/types/content_readers.hpp"

#include <limits>

#include "base/json/value.hpp"
#include "base/rfc3339.hpp"
#include "base/try.hpp"

namespace vorl::agent {

using base::json::invalid_type;
using base::json::invalid_value;
using Kind = BufferedValue::Kind;

// Numbers and booleans aren't turned into text: 5 fails with "invalid type: integer `5`, expected
// a string".
ReadResult<std::string> content_to_string(const BufferedValue& value) {
  if (value.kind() != Kind::String)
    return std::unexpected(invalid_type(value.unexpected(), "a string"));
  return value.as_string();
}

ReadResult<std::optional<std::string>> content_to_optional_string(const BufferedValue& value) {
  // Null has to be caught first, because content_to_string rejects it as an invalid type.
  if (value.is_null()) return std::nullopt;
  return VORL_TRY(content_to_string(value));
}

ReadResult<bool> content_to_bool(const BufferedValue& value) {
  if (value.kind() != Kind::Bool)
    return std::unexpected(invalid_type(value.unexpected(), "a boolean"));
  return value.as_bool();
}

ReadResult<std::optional<bool>> content_to_optional_bool(const BufferedValue& value) {
  if (value.is_null()) return std::nullopt;
  return VORL_TRY(content_to_bool(value));
}

// The buffered value keeps negative integers under their own kind. That lets a negative number
// fail as a bad value of the right type, while text, null and the rest fail as the wrong type.
ReadResult<std::uint64_t> content_to_u64(const BufferedValue& value, std::string_view expected) {
  switch (value.kind()) {
    case Kind::Unsigned: return value.as_unsigned();
    case Kind::Signed: return std::unexpected(invalid_value(value.unexpected(), expected));
    default: return std::unexpected(invalid_type(value.unexpected(), expected));
  }
}

ReadResult<std::int32_t> read_i32_from_content(const BufferedValue& value) {
  constexpr std::string_view kExpected = "i32";
  switch (value.kind()) {
    case Kind::Unsigned:
      // The limit is compared as unsigned 64-bit before the cast: 2147483647 passes and 2147483648
      // fails, where casting first would lose the high bits.
      if (value.as_unsigned() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return std::unexpected(invalid_value(value.unexpected(), kExpected));
      return static_cast<std::int32_t>(value.as_unsigned());
    case Kind::Signed:
      // Only the lower bound needs a test, since values of this kind are negative: -2147483648
      // passes and -2147483649 fails.
      if (value.as_signed() < std::numeric_limits<std::int32_t>::min())
        return std::unexpected(invalid_value(value.unexpected(), kExpected));
      return static_cast<std::int32_t>(value.as_signed());
    default: return std::unexpected(invalid_type(value.unexpected(), kExpected));
  }
}

ReadResult<llm::Timestamp> content_to_timestamp(const BufferedValue& value) {
  if (value.kind() != Kind::String)
    return std::unexpected(
        invalid_type(value.unexpected(), "an RFC 3339 formatted date and time string"));
  auto time = base::parse_rfc3339(value.as_string());
  // The date parser's own text becomes the whole message, without the "invalid value" wording used
  // elsewhere.
  if (!time) return std::unexpected(base::json::Error(std::string(base::time_parse_error_text(time.error()))));
  return *time;
}

// Returns a plain optional and no result type, as there is no kind of value it rejects.
std::optional<llm::JsonValue> content_to_optional_value(const BufferedValue& value) {
  if (value.is_null()) return std::nullopt;
  return base::json::to_json_value(value);
}

// A null or any other non-string item fails the whole list with the string reader's error; an
// empty array gives an empty vector.
ReadResult<std::vector<std::string>> content_to_string_vec(const BufferedValue& value) {
  if (value.kind() != Kind::Array)
    return std::unexpected(invalid_type(value.unexpected(), "a sequence"));
  std::vector<std::string> out;
  out.reserve(value.items().size());
  for (const BufferedValue& item : value.items()) out.push_back(VORL_TRY(content_to_string(item)));
  return out;
}

}  // namespace vorl::agent
