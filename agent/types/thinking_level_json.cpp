// Writing and reading thinking-level names.
#include "agent/types/thinking_level_json.hpp"

#include <array>
#include <string_view>

#include "base/try.hpp"

namespace vorl::agent {
namespace {

using base::json::BufferedValue;
using base::json::Result;

// Converts thinking levels to and from JSON names through one table, where a name's position is
// the enum's numeric value: 4 is written as "Xhigh", and "Xhigh" reads back as 4. Reordering the
// table or the enum alone would change what is written and read.
constexpr std::array<std::string_view, 5> kNames{"Minimal", "Low", "Medium", "High", "Xhigh"};

Result<llm::ThinkingLevel> by_name(std::string_view name) {
  return static_cast<llm::ThinkingLevel>(VORL_TRY(base::json::variant_index(kNames, name)));
}

}  // namespace

void write_thinking_level_json(base::json::Writer& writer, llm::ThinkingLevel level) {
  // The level must be 0 to 4, as operator[] checks no bounds.
  writer.string(kNames[static_cast<std::size_t>(level)]);
}

llm::JsonValue thinking_level_to_value(llm::ThinkingLevel level) {
  return std::string(kNames[static_cast<std::size_t>(level)]);
}

Result<llm::ThinkingLevel> read_thinking_level(base::json::Reader& reader) {
  return static_cast<llm::ThinkingLevel>(VORL_TRY(reader.read_variant(kNames)));
}

Result<llm::ThinkingLevel> thinking_level_from_content(const BufferedValue& value) {
  return base::json::read_unit_variant(value, by_name);
}

}  // namespace vorl::agent
