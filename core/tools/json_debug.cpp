// Debug renderings of JSON values.
#include "core/tools/json_debug.hpp"

#include "base/log_forms.hpp"

namespace vorl::core::tools {

using nlohmann::json;
using base::debug_quoted;

// Renders a JSON value as one line of text by recursing through arrays and objects and joining the
// parts with ", ". Strings and object keys are quoted by debug_quoted, so they cannot be mistaken
// for the punctuation around them. An empty array gives "Array []".
std::string json_debug(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "Null";
    case json::value_t::boolean:
      return value.get<bool>() ? "Bool(true)" : "Bool(false)";
    case json::value_t::string:
      return "String(" + debug_quoted(value.get_ref<const std::string&>()) + ")";
    case json::value_t::array: {
      std::string out = "Array [";
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ", ";
        out += json_debug(value[i]);
      }
      return out + "]";
    }
    case json::value_t::object: {
      std::string out = "Object {";
      bool first = true;
      for (const auto& [key, item] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += debug_quoted(key) + ": " + json_debug(item);
      }
      return out + "}";
    }
    default:
      // Signed, unsigned and floating-point numbers all land here and keep the form the library
      // dumps, so 5 gives "Number(5)".
      return "Number(" + value.dump(-1, ' ', false, json::error_handler_t::replace) + ")";
  }
}

// Keeps an absent key apart from a null one: {"a": null} gives "Some(Null)" for "a" and "None" for
// "b".
std::string lookup_debug(const json& object, std::string_view key) {
  if (!object.is_object()) return "None";
  const auto found = object.find(key);
  if (found == object.end()) return "None";
  return "Some(" + json_debug(*found) + ")";
}

}  // namespace vorl::core::tools
