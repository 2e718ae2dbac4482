// Table-driven reading of typed records: field ids from key names, duplicate
// and missing fields, the array ("positional") form, lists and maps.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/error.hpp"
#include "base/json/reader.hpp"

namespace vorl::base::json {

// How a record treats a field it did not get.
enum class Presence : std::uint8_t {
  Required,   // object form: "missing field `{}`"; array form: "invalid length"
  Optional,   // object form: absent; array form: must be there (null for absent)
  Defaulted,  // absent in both forms; the caller fills the default
};

struct Field {
  std::string_view name;
  Presence presence = Presence::Required;
};

// A record's name for errors ("struct Usage") and its fields in declared order;
// a field's id is its index. At most 64 fields.
template <std::size_t N>
struct RecordShape {
  static_assert(N <= 64);
  std::string_view expected;
  std::array<Field, N> fields;

  // Exact, case-sensitive; N for a key the record does not list.
  [[nodiscard]] constexpr std::size_t id(std::string_view key) const noexcept {
    for (std::size_t i = 0; i < N; ++i)
      if (fields[i].name == key) return i;
    return N;
  }
};

// Which field ids a record read gave.
using FieldMask = std::bitset<64>;

namespace detail {
struct FieldCallback {
  void* context;
  Result<void> (*call)(void* context, Reader& reader, std::size_t id);
};
struct ElementCallback {
  void* context;
  Result<void> (*call)(void* context, Reader& reader);
};
[[nodiscard]] Result<FieldMask> read_record(Reader& reader, std::string_view expected,
                                            std::span<const Field> fields, FieldCallback on_field);
[[nodiscard]] Result<void> read_seq(Reader& reader, std::string_view expected,
                                    ElementCallback on_element);
[[nodiscard]] Result<void> read_map(Reader& reader, std::string_view expected, void* context,
                                    Result<void> (*call)(void*, Reader&, std::string&&));
[[nodiscard]] Result<bool> read_or_pass_over(Reader& reader, ElementCallback read);
}  // namespace detail

// Reads one record as an object or as an array of its values in field order.
// on_field(Reader&, std::size_t id) -> Result<void> must read exactly the value
// of field `id`. Object form: keys not listed are skipped; a listed key given
// twice fails with "duplicate field `{}`" before its value is read; after the
// closing brace the first Required field (in field order) that was absent
// fails with "missing field `{}`". Array form: values in field order; when the
// array ends early the remaining fields must all be Defaulted, else
// "invalid length {read}, expected {expected} with {N} elements"; a value after
// the last field fails as trailing comma or trailing characters. Answers the
// fields read; errors raised without position get the position where the
// record's reading stopped. A reader that takes repeated keys (ReadOptions)
// reads a listed key given twice over the first value and passes the repeat
// over: the field reader must then replace what it read before.
template <std::size_t N, class OnField>
[[nodiscard]] Result<FieldMask> read_record(Reader& reader, const RecordShape<N>& shape,
                                            OnField&& on_field) {
  detail::FieldCallback cb{&on_field, [](void* ctx, Reader& r, std::size_t id) -> Result<void> {
                             return (*static_cast<std::remove_reference_t<OnField>*>(ctx))(r, id);
                           }};
  return detail::read_record(reader, shape.expected, shape.fields, cb);
}

// Reads a JSON array ("invalid type: {}, expected {expected}" for anything
// else, so null fails too), calling on_element(Reader&) -> Result<void> once
// per element in order; the first failing element fails the list.
template <class OnElement>
[[nodiscard]] Result<void> read_seq(Reader& reader, OnElement&& on_element,
                                    std::string_view expected = "a sequence") {
  detail::ElementCallback cb{&on_element, [](void* ctx, Reader& r) -> Result<void> {
                               return (*static_cast<std::remove_reference_t<OnElement>*>(ctx))(r);
                             }};
  return detail::read_seq(reader, expected, cb);
}

// read_seq into a vector: read_one(Reader&) -> Result<T>.
template <class T, class ReadOne>
[[nodiscard]] Result<std::vector<T>> read_list(Reader& reader, ReadOne&& read_one,
                                               std::string_view expected = "a sequence") {
  std::vector<T> out;
  auto done = read_seq(
      reader,
      [&](Reader& r) -> Result<void> {
        auto item = read_one(r);
        if (!item) return std::unexpected(std::move(item).error());
        out.push_back(std::move(*item));
        return {};
      },
      expected);
  if (!done) return std::unexpected(std::move(done).error());
  return out;
}

// Reads a JSON object as a map ("a map" by default): on_entry(std::string&& key,
// Reader&) -> Result<void> reads the value of each member in order. A repeated
// key is passed again (a map keeps the last value).
template <class OnEntry>
[[nodiscard]] Result<void> read_map(Reader& reader, OnEntry&& on_entry,
                                    std::string_view expected = "a map") {
  return detail::read_map(reader, expected, &on_entry,
                          [](void* ctx, Reader& r, std::string&& key) -> Result<void> {
                            return (*static_cast<std::remove_reference_t<OnEntry>*>(ctx))(
                                std::move(key), r);
                          });
}

// An optional value: null makes `out` absent; any other value is read into a
// fresh T by read(Reader&, T&) -> Result<void>, and `out` changes only when
// that succeeds.
template <class T, class ReadFn>
[[nodiscard]] Result<void> read_optional(Reader& reader, std::optional<T>& out, ReadFn&& read) {
  auto is_null = reader.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) {
    out.reset();
    return {};
  }
  T value{};
  if (auto done = read(reader, value); !done) return done;
  out = std::move(value);
  return {};
}

// Stores a read value in `target`, or passes the read's error on: the one
// line of a field reader (`case 1: return assign(m.name, r.read_string());`).
template <class T, class U>
[[nodiscard]] Result<void> assign(T& target, Result<U> value) {
  if (!value) return std::unexpected(std::move(value).error());
  target = std::move(*value);
  return {};
}

// For a stream's reader, which keeps what fits and passes over what does not:
// reads one value with read(Reader&) -> Result<void> and answers true. A value
// that is well-formed but does not fit (an error of ErrorCategory::Data) is
// passed over: the reader keeps the error (Reader::passed_over), goes back to
// where the value began and skips it whole, and the answer is false. Malformed
// JSON fails as ever. A value passed over costs one more read, to skip it.
template <class ReadFn>
[[nodiscard]] Result<bool> read_or_pass_over(Reader& reader, ReadFn&& read) {
  detail::ElementCallback cb{&read, [](void* ctx, Reader& r) -> Result<void> {
                               return (*static_cast<std::remove_reference_t<ReadFn>*>(ctx))(r);
                             }};
  return detail::read_or_pass_over(reader, cb);
}

// Reads one whole JSON text with read(Reader&) -> Result<T>, then requires
// that only whitespace follows.
template <class ReadFn>
[[nodiscard]] auto parse_text(std::string_view text, ReadFn&& read, ReadOptions options = {})
    -> decltype(read(std::declval<Reader&>())) {
  Reader reader(text, options);
  auto value = read(reader);
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::unexpected(std::move(end).error());
  return value;
}

}  // namespace vorl::base::json
