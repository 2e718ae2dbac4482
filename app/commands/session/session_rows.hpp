// The rows of the session list and of the open session's info dialog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/session/records/entry.hpp"

namespace vorl::app::commands {

struct SessionListItem {
  std::string id;
  std::string name;
  std::optional<std::string> path;
  std::string created;   // time texts of session_time_text
  std::string modified;
  std::uint64_t message_count = 0;
  std::string first_message;
};

// The object with its keys in the declared order.
[[nodiscard]] nlohmann::ordered_json session_list_item_json(const SessionListItem& item);

// The file name without its last extension; "Untitled" without a file name
// or when it is not valid UTF-8.
[[nodiscard]] std::string session_display_name(const std::optional<std::filesystem::path>& path);

// The display text of the first block of the first user or assistant message
// that has one, in the given order; empty when there is none.
[[nodiscard]] std::string first_message_text(std::span<const core::session::SessionEntry* const> entries);
[[nodiscard]] std::uint64_t count_message_entries(std::span<const core::session::SessionEntry* const> entries);

}  // namespace vorl::app::commands
