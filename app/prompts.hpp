// The system prompt texts the application installs, in English and Chinese.
#pragma once

#include <string>
#include <string_view>

namespace vorl::app {

// The interface language chooses Chinese exactly for "zh" ("ZH" and "zh-CN"
// are English).
[[nodiscard]] bool is_chinese(std::string_view language);

// The BUILD-mode prompt initialisation installs, naming the long-term memory
// file and the daily-memory folder (623 bytes in English, 627 in Chinese,
// before the paths).
[[nodiscard]] std::string initial_build_prompt(bool chinese, std::string_view memory_file,
                                               std::string_view memory_dir);

// The whole prompt set_tool_mode installs: PLAN (read and analyse only) or
// BUILD, 604 / 588 and 206 / 226 bytes in English / Chinese.
[[nodiscard]] std::string_view tool_mode_prompt(bool plan, bool chinese);

// The whole prompt a new session with options starts from: BUILD or PLAN,
// 185 / 552 and 340 / 337 bytes in English / Chinese.
[[nodiscard]] std::string_view new_session_mode_prompt(bool plan, bool chinese);
// What a new session with options adds for a non-blank memory text, which
// goes in as it is.
[[nodiscard]] std::string new_session_memory_block(std::string_view memory);

// The block a non-blank memory text adds to the end of the prompt; the text
// goes in as it is, untrimmed.
[[nodiscard]] std::string memory_prompt_block(std::string_view memory);

}  // namespace vorl::app
