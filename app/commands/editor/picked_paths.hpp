// The places the user picked in this process's file dialogs. A page may
// write back to these wherever they lie; any other path it names must lie
// inside the allowed roots. Paths reach the page as text with invalid bytes
// made U+FFFD, so each is kept under that text and found again by it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorl::app::commands {

// Thread-safe. Answers the text the page is given for `path`.
std::string remember_picked_path(const std::filesystem::path& path);

// The real path the page's `text` names, when a dialog answered it.
[[nodiscard]] std::optional<std::filesystem::path> picked_path(std::string_view text);

// Where a page's write of `text` may go: the canonical form of a picked
// path, or of `text` when it lies inside the allowed roots. Fails with the
// reason, such as the allowed-roots text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> writable_place(std::string_view text);

// Writes `bytes` to the canonical `place` through its pinned folder, so a
// link swapped in for a folder after the check fails the write; the old
// file is replaced whole or not at all and keeps its permission bits.
// Folders are not created. Fails with the system's reason.
[[nodiscard]] std::expected<void, std::string> replace_user_file(const std::filesystem::path& place,
                                                                 std::string_view bytes);

}  // namespace vorl::app::commands
