// A strict reading of yaml-cpp nodes. yaml-cpp keeps every scalar as text and
// takes yes, on and 1 for booleans; here plain scalars are resolved by the
// YAML 1.2 core schema, and a mismatch is worded as the JSON records word it
// ("invalid type: integer `123`, expected a string").
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "base/json/error.hpp"

namespace vorl::core::skills::internal {

// The one document of `text`. None gives "EOF while parsing a value", more
// than one is refused, and a syntax error gives yaml-cpp's message with its
// line and column.
[[nodiscard]] std::expected<YAML::Node, std::string> load_single_document(const std::string& text);

// What a plain scalar means under the core schema: null, a boolean, an
// integer, a float, or else a string. The string view points into `text`.
[[nodiscard]] base::json::Unexpected resolve_plain_scalar(std::string_view text);

// What `node` holds: quoted and tagged scalars are strings, plain ones are
// resolved. String views point into the node's own text.
[[nodiscard]] base::json::Unexpected resolve_node(const YAML::Node& node);

[[nodiscard]] bool is_null(const YAML::Node& node);
[[nodiscard]] base::json::Result<std::string> read_string(const YAML::Node& node);
[[nodiscard]] base::json::Result<bool> read_bool(const YAML::Node& node);
[[nodiscard]] base::json::Result<std::vector<std::string>> read_string_list(const YAML::Node& node);

}  // namespace vorl::core::skills::internal
