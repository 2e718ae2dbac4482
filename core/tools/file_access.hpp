// What the file tools share: the cancellation failure, and the atomic
// rewrite of a file that keeps its permission bits.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/cancel.hpp"
#include "core/tools/tool.hpp"

namespace vorl::core::tools {

inline constexpr std::string_view kCancelledText = "Tool call cancelled";

// Fails with kCancelledText once `token` is cancelled.
[[nodiscard]] std::expected<void, ToolFailure> check_not_cancelled(const base::CancelToken& token);

// What is at a path without following a final symlink: none when nothing is.
struct EntryInfo {
  bool is_directory = false;
  bool is_regular = false;
  std::uintmax_t size = 0;
  unsigned mode = 0;
};
[[nodiscard]] std::optional<EntryInfo> entry_info(const std::filesystem::path& path);

// Replaces `path` atomically with `content`; an existing file keeps its
// permission bits, a new one is made 0644.
[[nodiscard]] std::expected<void, ToolFailure> replace_file(const std::filesystem::path& path,
                                                            std::string_view content,
                                                            const std::optional<EntryInfo>& old);

}  // namespace vorl::core::tools
