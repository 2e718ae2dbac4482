// The program's own location and the folders searched for default files.
#include "core/config/program_file.hpp"

#include <system_error>
#include <utility>

namespace vorl::core::config {

namespace {

// Set only by ScopedProgramFile; the outer optional says whether it is active.
std::optional<std::optional<std::filesystem::path>>& program_override() {
  static std::optional<std::optional<std::filesystem::path>> value;
  return value;
}

}  // namespace

std::optional<std::filesystem::path> program_file() {
  if (program_override()) return *program_override();
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || path.empty()) return std::nullopt;
  return path;
}

std::vector<std::filesystem::path> defaults_candidates(
    const std::optional<std::filesystem::path>& program) {
  if (!program || !program->has_parent_path()) return {};
  const auto dir = program->parent_path();
  return {dir / "defaults", dir / ".." / "defaults", dir / ".." / ".." / "defaults",
          dir / "resources" / "defaults"};
}

ScopedProgramFile::ScopedProgramFile(std::optional<std::filesystem::path> fake)
    : previous_(std::exchange(program_override(), std::move(fake))) {}

ScopedProgramFile::~ScopedProgramFile() { program_override() = std::move(previous_); }

}  // namespace vorl::core::config
