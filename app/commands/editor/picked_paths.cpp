// The dialogs' answers and the write of a page's file.
#include "app/commands/editor/picked_paths.hpp"

#include <cerrno>
#include <map>

#include "base/locked.hpp"
#include "base/os_error.hpp"
#include "base/utf8.hpp"
#include "core/tools/path_utils.hpp"
#include "core/tools/pinned_file.hpp"

namespace vorl::app::commands {
namespace {

namespace fs = std::filesystem;

// Decides where a page's text may be written. The map is filled by remember_picked_path and read
// by writable_place, which tries it first and falls back to the allowed-roots check; the resulting
// place is what replace_user_file expects. The map sits behind one lock, and lookups hand out
// copies, so no caller holds a reference into it.
base::Locked<std::map<std::string, fs::path, std::less<>>>& picked() {
  static base::Locked<std::map<std::string, fs::path, std::less<>>> paths;
  return paths;
}

}  // namespace

std::string remember_picked_path(const fs::path& path) {
  std::string text = base::to_valid_utf8(path.native());
  (*picked().lock())[text] = path;
  return text;
}

std::optional<fs::path> picked_path(std::string_view text) {
  auto paths = picked().lock();
  const auto found = paths->find(text);
  if (found == paths->end()) return std::nullopt;
  return found->second;
}

std::expected<fs::path, std::string> writable_place(std::string_view text) {
  if (auto clean = core::tools::check_path_text("path", text); !clean) {
    return std::unexpected(clean.error().message());
  }
  // A picked path skips resolve_writable_path, and with it the roots check.
  if (auto chosen = picked_path(text)) {
    auto canonical = core::tools::canonical_path(*chosen);
    // Whatever made canonical_path fail, the caller sees the system's text for ELOOP.
    if (!canonical) return std::unexpected(base::os_error_text(ELOOP));
    return *canonical;
  }
  // Relative text is resolved against the process's working folder as it is at this call.
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  if (ec) return std::unexpected(base::os_error_text(ec.value()));
  auto place = core::tools::resolve_writable_path(text, cwd);
  if (!place) return std::unexpected(place.error().reason());
  return *place;
}

std::expected<void, std::string> replace_user_file(const fs::path& place, std::string_view bytes) {
  auto file = core::tools::PinnedFile::open(place, false);
  if (!file) return std::unexpected(file.error().reason());
  if (auto replaced = file->replace(bytes, file->entry()); !replaced) {
    return std::unexpected(replaced.error().reason());
  }
  return {};
}

}  // namespace vorl::app::commands
