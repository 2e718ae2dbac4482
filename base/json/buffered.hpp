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

// Reads one value into a buffered value; objects and arrays spend nesting
// levels as they would when read as records. Errors are the reader's.
[[nodiscard]] Result<BufferedValue> read_buffered_value(Reader& reader);

}  // namespace vorl::base::json
