// One interactive element of a page as a snapshot lists it, its JSON forms
// and the plain-text list the model reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/error.hpp"
#include "base/json/reader.hpp"

namespace vorl::app::browser {

struct ElementInfo {
  std::string ref;  // "e3": the element's place among all matches, from 1
  std::string tag;  // lower case
  std::optional<std::string> type;
  std::optional<std::string> name;
  std::optional<std::string> value;  // inputs, text areas and selects only
  std::optional<std::string> url;    // the raw href attribute
  std::optional<std::string> text;
  bool operator==(const ElementInfo&) const = default;
};

// A JSON array whose items are each an object (ref and tag required, the
// other keys string or null, unknown keys skipped, a repeated key refused) or
// an array of exactly the seven values in field order. One bad item refuses
// the whole list with the reader's message.
[[nodiscard]] base::json::Result<std::vector<ElementInfo>> read_element_list(base::json::Reader& reader);
[[nodiscard]] base::json::Result<std::vector<ElementInfo>> parse_element_list(std::string_view json_text);

// A compact JSON array of objects: "ref", "tag", "type", "name", then "value"
// and "url" only when present, then "text"; absent type, name or text as null.
[[nodiscard]] std::string write_element_list(const std::vector<ElementInfo>& elements);

// "Interactive elements found:" and one line per element, values copied as
// they are: `@e3: input type="text" name="q" - Search`.
[[nodiscard]] std::string format_element_list(const std::vector<ElementInfo>& elements);

}  // namespace vorl::app::browser
