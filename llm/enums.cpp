// Name tables of the shared enumerations.
#include "llm/enums.hpp"

#include <array>

namespace vorl::llm {
namespace {

// Maps the enumerations to their two texts and back through one constant table each. The accessors
// use the enumerator's numeric value as the row index, and the parsers turn a matching row's index
// back into the enumerator. Row order must therefore equal declaration order in the header: a
// swapped pair of rows would still compile but exchange the texts of two enumerators. The returned
// views point at string literals, so they stay valid for the whole run.
struct Names {
  std::string_view json;
  std::string_view display;
};

// A new Api needs its enumerator, a larger kApiCount and a row at the same position. Surplus rows
// fail to compile, but missing ones are filled silently with empty texts.
constexpr std::array<Names, kApiCount> kApiNames{{
    {"open-ai-completions", "OpenAiCompletions"},
    {"open-ai-responses", "OpenAiResponses"},
    {"anthropic-messages", "AnthropicMessages"},
    {"anthropic-compat-messages", "AnthropicCompatMessages"},
    {"deep-seek-chat", "DeepSeekChat"},
    {"qwen3-chat", "Qwen3Chat"},
    {"mini-max-chat", "MiniMaxChat"},
    {"google-generative-ai", "GoogleGenerativeAi"},
    {"google-vertex", "GoogleVertex"},
    {"azure-open-ai", "AzureOpenAi"},
}};

// The columns differ by more than the first letter here: "toolresult" is read back, "ToolResult"
// is not.
constexpr std::array<Names, 5> kRoleNames{{
    {"system", "System"},
    {"developer", "Developer"},
    {"user", "User"},
    {"assistant", "Assistant"},
    {"toolresult", "ToolResult"},
}};

constexpr std::array<Names, 5> kStopReasonNames{{
    {"stop", "Stop"},
    {"length", "Length"},
    {"toolUse", "ToolUse"},
    {"error", "Error"},
    {"aborted", "Aborted"},
}};

constexpr std::array<Names, 5> kThinkingLevelNames{{
    {"Minimal", "Minimal"},
    {"Low", "Low"},
    {"Medium", "Medium"},
    {"High", "High"},
    {"Xhigh", "Xhigh"},
}};

constexpr std::array<Names, 4> kImageFormatNames{{
    {"Png", "Png"},
    {"Jpeg", "Jpeg"},
    {"Webp", "Webp"},
    {"Gif", "Gif"},
}};

template <typename Enum, std::size_t N>
std::optional<Enum> parse(const std::array<Names, N>& table, std::string_view text) {
  for (std::size_t i = 0; i < N; ++i) {
    // Only the JSON column is compared. "google-vertex" matches at i = 8, and 8 cast to Api is
    // GoogleVertex.
    if (table[i].json == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

// The index is not checked, here or in the accessors below, so the value must be a declared
// enumerator.
std::string_view json_text(Api v) { return kApiNames[static_cast<std::size_t>(v)].json; }
std::string_view json_text(Role v) { return kRoleNames[static_cast<std::size_t>(v)].json; }
std::string_view json_text(StopReason v) { return kStopReasonNames[static_cast<std::size_t>(v)].json; }
std::string_view json_text(ThinkingLevel v) {
  return kThinkingLevelNames[static_cast<std::size_t>(v)].json;
}
std::string_view json_text(ImageFormat v) {
  return kImageFormatNames[static_cast<std::size_t>(v)].json;
}

std::string_view display_name(Api v) { return kApiNames[static_cast<std::size_t>(v)].display; }
std::string_view display_name(Role v) { return kRoleNames[static_cast<std::size_t>(v)].display; }
std::string_view display_name(StopReason v) {
  return kStopReasonNames[static_cast<std::size_t>(v)].display;
}
std::string_view display_name(ThinkingLevel v) {
  return kThinkingLevelNames[static_cast<std::size_t>(v)].display;
}
std::string_view display_name(ImageFormat v) {
  return kImageFormatNames[static_cast<std::size_t>(v)].display;
}

std::optional<Api> parse_api(std::string_view t) { return parse<Api>(kApiNames, t); }
std::optional<Role> parse_role(std::string_view t) { return parse<Role>(kRoleNames, t); }
std::optional<StopReason> parse_stop_reason(std::string_view t) {
  return parse<StopReason>(kStopReasonNames, t);
}
std::optional<ThinkingLevel> parse_thinking_level(std::string_view t) {
  return parse<ThinkingLevel>(kThinkingLevelNames, t);
}
std::optional<ImageFormat> parse_image_format(std::string_view t) {
  return parse<ImageFormat>(kImageFormatNames, t);
}

}  // namespace vorl::llm
