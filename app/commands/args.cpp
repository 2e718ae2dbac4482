// Argument readers for command bodies.
#include "app/commands/args.hpp"

#include <fmt/format.h>

namespace vorl::app::commands {

// Looks up a command's arguments and names the reader for each kind. The named readers only pair a
// result type with a value reader; the read_arg and read_optional_arg templates do the lookup
// through find_arg, then wrap a failure with invalid_args.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Gives only the inner reason; callers pass it through invalid_args, so the final text names
// command and key twice.
std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

// The pointer refers into the call's arguments and must not outlive them. A key holding null gives
// a non-null pointer, which lets required readers tell null from absent. Arguments that are not an
// object count as having no keys.
const nlohmann::json* find_arg(const CommandInput& in, std::string_view key) {
  if (!in.args.is_object()) return nullptr;
  auto found = in.args.find(key);
  return found == in.args.end() ? nullptr : &*found;
}

namespace {
// Accepts whatever it is given and copies it, so that read_any can share the lookup and
// missing-key error of read_arg.
base::json::Result<nlohmann::json> any_value(const nlohmann::json& value) { return value; }
}  // namespace

ArgResult<std::string> read_text(const CommandInput& in, std::string_view key) {
  return read_arg<std::string>(in, key, &text_value);
}
ArgResult<std::optional<std::string>> read_optional_text(const CommandInput& in, std::string_view key) {
  return read_optional_arg<std::string>(in, key, &text_value);
}
ArgResult<bool> read_flag(const CommandInput& in, std::string_view key) {
  return read_arg<bool>(in, key, &flag_value);
}
ArgResult<double> read_number(const CommandInput& in, std::string_view key) {
  return read_arg<double>(in, key, &number_value);
}
ArgResult<std::optional<double>> read_optional_number(const CommandInput& in, std::string_view key) {
  return read_optional_arg<double>(in, key, &number_value);
}
ArgResult<std::uint16_t> read_small_count(const CommandInput& in, std::string_view key) {
  return read_arg<std::uint16_t>(in, key, &small_count_value);
}
ArgResult<std::uint32_t> read_count(const CommandInput& in, std::string_view key) {
  return read_arg<std::uint32_t>(in, key, &count_value);
}
ArgResult<std::optional<std::uint32_t>> read_optional_count(const CommandInput& in, std::string_view key) {
  return read_optional_arg<std::uint32_t>(in, key, &count_value);
}
ArgResult<std::optional<std::uint64_t>> read_optional_size(const CommandInput& in, std::string_view key) {
  return read_optional_arg<std::uint64_t>(in, key, &size_value);
}
ArgResult<nlohmann::json> read_any(const CommandInput& in, std::string_view key) {
  return read_arg<nlohmann::json>(in, key, &any_value);
}

}  // namespace vorl::app::commands
