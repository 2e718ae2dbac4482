// Writing and reading thinking-level names.
#include "agent/types/thinking_level_json.hpp"

#include <array>
#include <string_view>

#include "base/try.hpp"

namespace vorl::agent {
namespace {

using base::json::BufferedValue;
using base::json::Result;

constexpr std::array<std::string_view, 5> kNames{"Minimal", "Low", "Medium", "High", "Xhigh"};

Result<llm::ThinkingLevel> by_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<llm::ThinkingLevel>(i);
  return std::unexpected(base::json::unknown_variant(name, kNames));
}

}  // namespace

void write_thinking_level_json(base::json::Writer& writer, llm::ThinkingLevel level) {
  writer.string(kNames[static_cast<std::size_t>(level)]);
}

llm::JsonValue thinking_level_to_value(llm::ThinkingLevel level) {
  return std::string(kNames[static_cast<std::size_t>(level)]);
}

Result<llm::ThinkingLevel> read_thinking_level(base::json::Reader& reader) {
  return static_cast<llm::ThinkingLevel>(VORL_TRY(reader.read_variant(kNames)));
}

Result<llm::ThinkingLevel> thinking_level_from_content(const BufferedValue& value) {
  using Kind = BufferedValue::Kind;
  if (value.kind() == Kind::String) return by_name(value.as_string());
  if (value.kind() != Kind::Object)
    return std::unexpected(base::json::invalid_type(value.unexpected(), "string or map"));
  if (value.members().size() != 1)
    return std::unexpected(base::json::invalid_value(value.unexpected(), "map with a single key"));
  const auto& [name, unit] = value.members().front();
  const llm::ThinkingLevel level = VORL_TRY(by_name(name));
  if (!unit.is_null()) return std::unexpected(base::json::invalid_type(unit.unexpected(), "unit"));
  return level;
}

}  // namespace vorl::agent
