// The small enumerations every model record shares, with their JSON texts and
// the display names that log lines print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorl::llm {

// The wire protocol of a model; providers are registered under it.
enum class Api : std::uint8_t {
  OpenAiCompletions,
  OpenAiResponses,
  AnthropicMessages,
  AnthropicCompatMessages,
  DeepSeekChat,
  Qwen3Chat,
  MiniMaxChat,
  GoogleGenerativeAi,
  GoogleVertex,
  AzureOpenAi,
};
inline constexpr std::size_t kApiCount = 10;

enum class Role : std::uint8_t { System, Developer, User, Assistant, ToolResult };

enum class StopReason : std::uint8_t { Stop, Length, ToolUse, Error, Aborted };

enum class ThinkingLevel : std::uint8_t { Minimal, Low, Medium, High, Xhigh };

enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp, Gif };

// JSON texts: "open-ai-completions", "toolresult", "toolUse", "Medium", "Png".
[[nodiscard]] std::string_view json_text(Api value);
[[nodiscard]] std::string_view json_text(Role value);
[[nodiscard]] std::string_view json_text(StopReason value);
[[nodiscard]] std::string_view json_text(ThinkingLevel value);
[[nodiscard]] std::string_view json_text(ImageFormat value);

// Display names: OpenAiCompletions, ToolResult, ToolUse, Medium, Png.
[[nodiscard]] std::string_view display_name(Api value);
[[nodiscard]] std::string_view display_name(Role value);
[[nodiscard]] std::string_view display_name(StopReason value);
[[nodiscard]] std::string_view display_name(ThinkingLevel value);
[[nodiscard]] std::string_view display_name(ImageFormat value);

// The inverse of json_text, exact and case-sensitive; nothing for other texts.
[[nodiscard]] std::optional<Api> parse_api(std::string_view text);
[[nodiscard]] std::optional<Role> parse_role(std::string_view text);
[[nodiscard]] std::optional<StopReason> parse_stop_reason(std::string_view text);
[[nodiscard]] std::optional<ThinkingLevel> parse_thinking_level(std::string_view text);
[[nodiscard]] std::optional<ImageFormat> parse_image_format(std::string_view text);

}  // namespace vorl::llm
