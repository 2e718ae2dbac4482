// A JSON value held exactly as written: object members in text order with
// repeated keys kept, number kinds kept. Lets a reader try several forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json/error.hpp"
#include "base/json/reader.hpp"

namespace vorl::base::json {

class BufferedValue {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };
  using Member = std::pair<std::string, BufferedValue>;
  using Array = std::vector<BufferedValue>;
  using Object = std::vector<Member>;

  BufferedValue() = default;  // null
  explicit BufferedValue(bool v) : data_(v) {}
  explicit BufferedValue(const Number& n);
  explicit BufferedValue(std::string v) : data_(std::move(v)) {}
  explicit BufferedValue(Array v) : data_(std::move(v)) {}
  explicit BufferedValue(Object v) : data_(std::move(v)) {}

  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  [[nodiscard]] bool is_null() const noexcept { return kind() == Kind::Null; }
  // Accessors; each requires the matching kind.
  [[nodiscard]] bool as_bool() const { return std::get<bool>(data_); }
  [[nodiscard]] std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  [[nodiscard]] std::int64_t as_signed() const { return std::get<std::int64_t>(data_); }
  [[nodiscard]] double as_float() const { return std::get<double>(data_); }
  [[nodiscard]] const std::string& as_string() const { return std::get<std::string>(data_); }
  [[nodiscard]] const Array& items() const { return std::get<Array>(data_); }
  [[nodiscard]] const Object& members() const { return std::get<Object>(data_); }

  // The value as the invalid-type texts describe it (views into this value).
  [[nodiscard]] Unexpected unexpected() const noexcept;

  bool operator==(const BufferedValue&) const = default;

 private:
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>
      data_;
};

// What may stand as the value in the object form of a unit variant.
enum class UnitForm : std::uint8_t { Null, NullOrEmptyObject };

// The parts of a unit variant's two forms: "Name", or {"Name": unit}, where
// `unit` is none for the string form. Any other value fails as an invalid
// type ("string or map"), an object without exactly one member as an invalid
// value ("map with a single key").
struct UnitVariantParts {
  std::string_view name;
  const BufferedValue* unit = nullptr;
};
[[nodiscard]] Result<UnitVariantParts> unit_variant_parts(const BufferedValue& value);
// A unit value of `form`; anything else fails as an invalid type ("unit").
[[nodiscard]] Result<void> check_unit(const BufferedValue& unit, UnitForm form);

// A unit variant read from either form. identify(std::string_view) -> Result<T>
// turns the name into the variant; an unknown name fails before the unit is
// looked at.
template <class Identify>
[[nodiscard]] auto read_unit_variant(const BufferedValue& value, Identify&& identify,
                                     UnitForm form = UnitForm::Null)
    -> decltype(identify(std::string_view())) {
  auto parts = unit_variant_parts(value);
  if (!parts) return std::unexpected(std::move(parts).error());
  auto variant = identify(parts->name);
  if (variant && parts->unit != nullptr) {
    if (auto unit = check_unit(*parts->unit, form); !unit) return std::unexpected(unit.error());
  }
  return variant;
}

// Reads one value into a buffered value; objects and arrays spend nesting
// levels as they would when read as records. Errors are the reader's.
[[nodiscard]] Result<BufferedValue> read_buffered_value(Reader& reader);

}  // namespace vorl::base::json
