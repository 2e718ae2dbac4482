// Field readers of the wire records.
#include "llm/wire/field_readers.hpp"

#include <limits>

#include "base/json/value.hpp"

namespace vorl::llm::wire {
namespace {

template <class T>
JsonResult<void> unsigned_from(const JsonValue& value, T& out, std::string_view expected) {
  using base::json::invalid_type;
  using base::json::invalid_value;
  using base::json::unexpected_of;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max()) {
      return std::unexpected(invalid_value(unexpected_of(value), expected));
    }
    out = static_cast<T>(n);
    return {};
  }
  if (value.is_number_integer()) {  // a signed integer: in range only when not negative
    const auto n = value.get<std::int64_t>();
    if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) {
      return std::unexpected(invalid_value(unexpected_of(value), expected));
    }
    out = static_cast<T>(n);
    return {};
  }
  return std::unexpected(invalid_type(unexpected_of(value), expected));
}

}  // namespace

JsonResult<void> read_text(Reader& reader, std::string& out) {
  return read_into(reader, out, [](Reader& r) { return r.read_string(); });
}

JsonResult<void> read_optional_text(Reader& reader, std::optional<std::string>& out) {
  return read_optional_into(reader, out, [](Reader& r) { return r.read_string(); });
}

JsonResult<void> read_count(Reader& reader, std::uint32_t& out) {
  return read_into(reader, out, [](Reader& r) { return r.read_u32(); });
}

JsonResult<void> read_count(Reader& reader, std::uint64_t& out) {
  return read_into(reader, out, [](Reader& r) { return r.read_u64(); });
}

JsonResult<void> read_value(Reader& reader, JsonValue& out) {
  return read_into(reader, out, [](Reader& r) { return base::json::read_json_value(r); });
}

JsonResult<void> read_optional_value(Reader& reader, std::optional<JsonValue>& out) {
  return read_optional_into(reader, out,
                            [](Reader& r) { return base::json::read_json_value(r); });
}

JsonResult<void> text_from(const JsonValue& value, std::string& out) {
  if (!value.is_string()) {
    return std::unexpected(
        base::json::invalid_type(base::json::unexpected_of(value), "a string"));
  }
  out = value.get<std::string>();
  return {};
}

JsonResult<void> optional_text_from(const JsonValue& value, std::optional<std::string>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto ok = text_from(value, text); !ok) return ok;
  out = std::move(text);
  return {};
}

JsonResult<void> count_from(const JsonValue& value, std::uint32_t& out) {
  return unsigned_from(value, out, "u32");
}

JsonResult<void> count_from(const JsonValue& value, std::uint64_t& out) {
  return unsigned_from(value, out, "u64");
}

}  // namespace vorl::llm::wire
