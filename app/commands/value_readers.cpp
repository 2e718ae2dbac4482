// Typed readers of single JSON values.
#include "app/commands/value_readers.hpp"

#include <limits>

#include "base/json/value.hpp"

namespace vorl::app::commands {
namespace json = base::json;

// Reads single JSON values into C++ types without converting between kinds: the text "5" is not a
// number and 1 is not a flag. Each reader checks the JSON type before fetching, so a mismatch
// comes back as an error value naming what was found and what was expected. The narrower integer
// readers check the range in 64 bits first and cast only afterwards.
json::Unexpected unexpected_of(const nlohmann::json& value) noexcept {
  return json::unexpected_of(value);
}

json::Result<std::string> text_value(const nlohmann::json& value) {
  if (!value.is_string()) return std::unexpected(json::invalid_type(unexpected_of(value), "a string"));
  return value.get<std::string>();
}

json::Result<bool> flag_value(const nlohmann::json& value) {
  if (!value.is_boolean()) return std::unexpected(json::invalid_type(unexpected_of(value), "a boolean"));
  return value.get<bool>();
}

// Whole numbers are accepted too; those beyond 2^53 may be rounded to the nearest double.
json::Result<double> number_value(const nlohmann::json& value) {
  if (!value.is_number()) return std::unexpected(json::invalid_type(unexpected_of(value), "f64"));
  return value.get<double>();
}

namespace {

// Unsigned whole numbers up to `max`; negatives and too-large values are
// out-of-range values, fractions and non-numbers wrong types.
json::Result<std::uint64_t> whole_number(const nlohmann::json& value, std::uint64_t max,
                                         std::string_view expected) {
  // Must come before the is_number_integer test, which is also true for unsigned values. The JSON
  // parser stores whole numbers written without a minus sign as unsigned.
  if (value.is_number_unsigned()) {
    auto number = value.get<std::uint64_t>();
    if (number > max) {
      return std::unexpected(json::invalid_value(json::Unexpected::of_unsigned(number), expected));
    }
    return number;
  }
  // Only the signed kind is left here, which the parser uses for numbers with a minus sign. A
  // value such as 1.0 is stored as floating point and falls through to the wrong-type error.
  if (value.is_number_integer()) {
    return std::unexpected(
        json::invalid_value(json::Unexpected::of_signed(value.get<std::int64_t>()), expected));
  }
  return std::unexpected(json::invalid_type(unexpected_of(value), expected));
}

}  // namespace

// 65535 passes and 65536 is out of range, so the cast below cannot lose anything.
json::Result<std::uint16_t> small_count_value(const nlohmann::json& value) {
  auto number = whole_number(value, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!number) return std::unexpected(std::move(number).error());
  return static_cast<std::uint16_t>(*number);
}

json::Result<std::uint32_t> count_value(const nlohmann::json& value) {
  auto number = whole_number(value, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!number) return std::unexpected(std::move(number).error());
  return static_cast<std::uint32_t>(*number);
}

// Signed values are handled here because whole_number refuses them. A parsed -5 takes the first
// branch; a parsed 5 goes through whole_number, where 2147483647 is the largest value accepted.
json::Result<std::int32_t> integer_value(const nlohmann::json& value) {
  constexpr std::string_view kExpected = "i32";
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    auto number = value.get<std::int64_t>();
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(json::invalid_value(json::Unexpected::of_signed(number), kExpected));
    }
    return static_cast<std::int32_t>(number);
  }
  auto number = whole_number(value, std::numeric_limits<std::int32_t>::max(), kExpected);
  if (!number) return std::unexpected(std::move(number).error());
  return static_cast<std::int32_t>(*number);
}

// With the type's own maximum as the limit, the range check cannot fail, so only a signed value or
// a wrong type is refused. A literal too large for 64 bits is parsed as floating point and counts
// as a wrong type.
json::Result<std::uint64_t> size_value(const nlohmann::json& value) {
  return whole_number(value, std::numeric_limits<std::uint64_t>::max(), "usize");
}

// The elements are read by text_value, so a number in the list is not turned into text.
json::Result<std::vector<std::string>> text_list_value(const nlohmann::json& value) {
  return list_value<std::string>(value, &text_value);
}

}  // namespace vorl::app::commands
