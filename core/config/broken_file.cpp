// Renaming broken configuration files out of the way.
#include "core/config/broken_file.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/log.hpp"
#include "base/rfc3339.hpp"
#include "core/config/text_file.hpp"

namespace vorl::core::config {

// Builds a timestamped sibling name, renames the file to it and logs only once that has worked, so
// the warning never names a copy that was not made. A failed rename goes back to the caller as an
// error, without a log line here.
std::expected<std::filesystem::path, base::FileError> set_aside_broken_file(
    const std::filesystem::path& path, std::string_view reason, std::string_view log_target) {
  // Nine fraction digits keep names made in quick succession apart; rename would replace a file
  // that already had the name.
  auto stamp = base::format_rfc3339(base::utc_now(), base::FractionDigits::Nine,
                                    base::UtcDesignator::Z);
  std::filesystem::path aside = path;
  // += extends the file name where /= would add a directory level, so the file stays in its own
  // directory.
  aside += ".broken-" + stamp;
  if (std::rename(path.c_str(), aside.c_str()) != 0) {
    return std::unexpected(
        fs_failure(std::error_code(errno, std::generic_category()), "set aside", path));
  }
  base::log::get(log_target)
      ->warn("{} could not be loaded ({}); it was kept as {}", path.string(), reason,
             aside.string());
  return aside;
}

}  // namespace vorl::core::config
