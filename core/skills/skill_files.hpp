// Finding and reading the candidate files of one skills folder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/config/core_error.hpp"

namespace vorl::core::skills {

using SkillFileVisitor = std::function<void(const std::filesystem::path&)>;

// Calls `visit` for each candidate of `folder`, in file-system order: first
// every entry directly in it whose extension is exactly "md", then every
// "SKILL.md" one folder down that the first pass did not take. Links to
// folders are not followed. A folder that cannot be listed fails with the
// I/O kind, a subfolder that cannot be opened with the file-walk kind; the
// files visited before a failure stay visited.
[[nodiscard]] std::expected<void, CoreError> find_skill_files(const std::filesystem::path& folder,
                                                              const SkillFileVisitor& visit);

// The whole text of a regular file that is valid UTF-8, or none. A FIFO or a
// device is refused without being read, so it never blocks a load.
[[nodiscard]] std::optional<std::string> read_skill_text(const std::filesystem::path& path);

}  // namespace vorl::core::skills
