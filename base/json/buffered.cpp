// Reading a value into a BufferedValue.
#include "base/json/buffered.hpp"

#include "base/try.hpp"

namespace vorl::base::json {

// The field named by `n.kind` is assigned, and its type selects the alternative of data_, whose
// index is what kind() later reports. A kind matching no case leaves data_ at its default, null.
BufferedValue::BufferedValue(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: data_ = n.unsigned_value; break;
    case Number::Kind::Signed: data_ = n.signed_value; break;
    case Number::Kind::Float: data_ = n.float_value; break;
  }
}

// The cast in kind() ties the order of Kind to the alternatives of data_, so both must change
// together. Each accessor runs only under its own kind, which keeps std::get from throwing inside
// this noexcept function.
Unexpected BufferedValue::unexpected() const noexcept {
  switch (kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::of_bool(as_bool());
    case Kind::Unsigned: return Unexpected::of_unsigned(as_unsigned());
    case Kind::Signed: return Unexpected::of_signed(as_signed());
    case Kind::Float: return Unexpected::of_float(as_float());
    case Kind::String: return Unexpected::of_string(as_string());
    case Kind::Array: return Unexpected::sequence();
    case Kind::Object: return Unexpected::map();
  }
  return Unexpected::null();
}

Result<UnitVariantParts> unit_variant_parts(const BufferedValue& value) {
  using Kind = BufferedValue::Kind;
  // The string form leaves `unit` null, which tells read_unit_variant to skip check_unit.
  if (value.kind() == Kind::String) return UnitVariantParts{value.as_string()};
  if (value.kind() != Kind::Object)
    return std::unexpected(invalid_type(value.unexpected(), "string or map"));
  // Repeated keys count separately: {"A": null, "A": null} has two members and fails here, as does
  // {}.
  if (value.members().size() != 1)
    return std::unexpected(invalid_value(value.unexpected(), "map with a single key"));
  // Both names are bound by reference, so the returned view and pointer refer to storage inside
  // `value`, which must outlive the result.
  const auto& [name, unit] = value.members().front();
  return UnitVariantParts{name, &unit};
}

Result<void> check_unit(const BufferedValue& unit, UnitForm form) {
  // The kind is tested first because members() throws for a value that is not an object.
  const bool empty_object = unit.kind() == BufferedValue::Kind::Object && unit.members().empty();
  if (unit.is_null() || (form == UnitForm::NullOrEmptyObject && empty_object)) return {};
  return std::unexpected(invalid_type(unit.unexpected(), "unit"));
}

// Recursion is bounded by the reader's nesting budget.
Result<BufferedValue> read_buffered_value(Reader& reader) {
  switch (VORL_TRY(reader.peek())) {
    case Kind::Null: VORL_TRY(reader.read_null()); return BufferedValue();
    case Kind::Bool: return BufferedValue(VORL_TRY(reader.read_bool()));
    case Kind::Number: return BufferedValue(VORL_TRY(reader.read_number()));
    case Kind::String: return BufferedValue(VORL_TRY(reader.read_string()));
    case Kind::Array: {
      VORL_TRY(reader.begin_array("any valid JSON value"));
      BufferedValue::Array items;
      while (VORL_TRY(reader.next_element())) items.push_back(VORL_TRY(read_buffered_value(reader)));
      VORL_TRY(reader.end_array());
      return BufferedValue(std::move(items));
    }
    case Kind::Object: {
      VORL_TRY(reader.begin_object("any valid JSON value"));
      BufferedValue::Object members;
      while (auto key = VORL_TRY(reader.next_key())) {
        // The key is copied before the recursive call moves the reader on, so the name does not
        // depend on the reader's storage.
        std::string name(*key);
        members.emplace_back(std::move(name), VORL_TRY(read_buffered_value(reader)));
      }
      VORL_TRY(reader.end_object());
      return BufferedValue(std::move(members));
    }
  }
  return BufferedValue();
}

}  // namespace vorl::base::json
