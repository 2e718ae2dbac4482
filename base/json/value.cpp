// nlohmann values through the strict reader and our writer.
#include "base/json/value.hpp"

#include "base/json/buffered.hpp"
#include "base/json/record.hpp"
#include "base/try.hpp"

namespace vorl::base::json {
namespace {

// Recursion is bounded by the reader's nesting budget.
template <class Json>
Result<Json> read_any(Reader& reader) {
  // peek picks the branch, and the read_ or begin_ call in that branch then takes the value from
  // the reader. Errors leave through VORL_TRY, so a value built halfway is dropped.
  switch (VORL_TRY(reader.peek())) {
    case Kind::Null: VORL_TRY(reader.read_null()); return Json(nullptr);
    case Kind::Bool: return Json(VORL_TRY(reader.read_bool()));
    case Kind::Number: {
      const Number n = VORL_TRY(reader.read_number());
      // Each kind is passed on with its own C++ type, from which nlohmann chooses number_unsigned,
      // number_integer or number_float. Thus 1.0 stays a float and is later written as 1.0, not 1.
      switch (n.kind) {
        case Number::Kind::Unsigned: return Json(n.unsigned_value);
        case Number::Kind::Signed: return Json(n.signed_value);
        case Number::Kind::Float: return Json(n.float_value);
      }
      return Json();
    }
    case Kind::String: return Json(VORL_TRY(reader.read_string()));
    case Kind::Array: {
      VORL_TRY(reader.begin_array("any valid JSON value"));
      // A default-constructed Json is null, so the array is made explicitly; otherwise an empty []
      // would come back as null. The object below is made the same way.
      Json array = Json::array();
      while (VORL_TRY(reader.next_element())) array.push_back(VORL_TRY(read_any<Json>(reader)));
      VORL_TRY(reader.end_array());
      return array;
    }
    case Kind::Object: {
      VORL_TRY(reader.begin_object("any valid JSON value"));
      Json object = Json::object();
      while (auto key = VORL_TRY(reader.next_key())) {
        // The name is copied before the recursive read, so it does not depend on what the reader
        // does with its key while the member's value is read.
        std::string name(*key);
        // The right side of an assignment is evaluated first, so the value is read before the name
        // is moved from. operator[] finds an existing key again: in {"b":1,"a":2,"b":3} the second
        // b overwrites 1 with 3.
        object[std::move(name)] = VORL_TRY(read_any<Json>(reader));
      }
      VORL_TRY(reader.end_object());
      return object;
    }
  }
  return Json();
}

// Walks the value depth first and only states its structure: commas, indentation and escapes come
// from the Writer. get_ref reaches the stored data without a copy and throws on a wrong type, so
// each case must ask for the type its label names.
template <class Json>
void write_any(Writer& writer, const Json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    // discarded is nlohmann's marker for a value its parser rejected. It has no JSON form, so it
    // is written as null.
    case T::discarded: writer.null(); return;
    case T::boolean: writer.boolean(value.template get_ref<const typename Json::boolean_t&>()); return;
    case T::number_integer:
      writer.signed_integer(value.template get_ref<const typename Json::number_integer_t&>());
      return;
    case T::number_unsigned:
      writer.unsigned_integer(value.template get_ref<const typename Json::number_unsigned_t&>());
      return;
    case T::number_float:
      writer.float64(value.template get_ref<const typename Json::number_float_t&>());
      return;
    case T::string: writer.string(value.template get_ref<const typename Json::string_t&>()); return;
    case T::binary:
      writer.begin_array();
      // The bytes are unsigned, so integer() takes its unsigned path and 0xff is written as 255.
      // Read back, the result is an ordinary array of numbers, no longer binary.
      for (auto byte : value.template get_ref<const typename Json::binary_t&>()) writer.integer(byte);
      writer.end_array();
      return;
    case T::array:
      writer.begin_array();
      for (const auto& item : value.template get_ref<const typename Json::array_t&>()) write_any(writer, item);
      writer.end_array();
      return;
    case T::object:
      writer.begin_object();
      for (const auto& [key, item] : value.template get_ref<const typename Json::object_t&>()) {
        writer.key(key);
        write_any(writer, item);
      }
      writer.end_object();
      return;
  }
  writer.null();
}

// Uses the same pairing of type and get_ref as write_any. Here it matters more: a mismatch would
// throw inside a noexcept function and end the program.
template <class Json>
Unexpected describe(const Json& value) noexcept {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::boolean: return Unexpected::of_bool(value.template get_ref<const typename Json::boolean_t&>());
    case T::number_integer:
      return Unexpected::of_signed(value.template get_ref<const typename Json::number_integer_t&>());
    case T::number_unsigned:
      return Unexpected::of_unsigned(value.template get_ref<const typename Json::number_unsigned_t&>());
    case T::number_float:
      return Unexpected::of_float(value.template get_ref<const typename Json::number_float_t&>());
    case T::string: return Unexpected::of_string(value.template get_ref<const typename Json::string_t&>());
    case T::array:
    // Binary counts as a sequence because write_any also writes it as an array.
    case T::binary: return Unexpected::sequence();
    case T::object: return Unexpected::map();
    default: return Unexpected::null();
  }
}

}  // namespace

Result<nlohmann::json> read_json_value(Reader& reader) { return read_any<nlohmann::json>(reader); }
Result<nlohmann::ordered_json> read_ordered_json_value(Reader& reader) {
  return read_any<nlohmann::ordered_json>(reader);
}

Result<nlohmann::json> parse_json_value(std::string_view text) {
  // The reading function is handed to parse_text, so a whole text and a field inside a record go
  // through the same read_any.
  return parse_text(text, read_json_value);
}
Result<nlohmann::ordered_json> parse_ordered_json_value(std::string_view text) {
  return parse_text(text, read_ordered_json_value);
}

// Recursion is bounded by the nesting budget the value was read with.
nlohmann::json to_json_value(const BufferedValue& value) {
  using K = BufferedValue::Kind;
  // Each return converts implicitly to nlohmann::json, so the type the accessor returns decides
  // the number kind that is stored.
  switch (value.kind()) {
    case K::Null: return nullptr;
    case K::Bool: return value.as_bool();
    case K::Unsigned: return value.as_unsigned();
    case K::Signed: return value.as_signed();
    case K::Float: return value.as_float();
    case K::String: return value.as_string();
    case K::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (const BufferedValue& item : value.items()) array.push_back(to_json_value(item));
      return array;
    }
    case K::Object: {
      nlohmann::json object = nlohmann::json::object();
      // Assignment through operator[] lets a later member with the same key replace the earlier
      // one, as in read_any.
      for (const auto& [key, item] : value.members()) object[key] = to_json_value(item);
      return object;
    }
  }
  return nullptr;
}

void write_value(Writer& writer, const nlohmann::json& value) { write_any(writer, value); }
void write_value(Writer& writer, const nlohmann::ordered_json& value) { write_any(writer, value); }

std::string to_json_text(const nlohmann::json& value, Style style) {
  Writer writer(style);
  write_value(writer, value);
  return writer.take();
}
std::string to_json_text(const nlohmann::ordered_json& value, Style style) {
  Writer writer(style);
  write_value(writer, value);
  return writer.take();
}

Unexpected unexpected_of(const nlohmann::json& value) noexcept { return describe(value); }
Unexpected unexpected_of(const nlohmann::ordered_json& value) noexcept { return describe(value); }

}  // namespace vorl::base::json
