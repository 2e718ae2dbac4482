// The "read" tool: a range of a text file's lines, or an image file as a
// Base64 image block. Any file the process can open is readable.
#pragma once

#include <cstdint>
#include <filesystem>

#include "core/tools/core_tool.hpp"

namespace vorl::core::tools {

// Images larger than this are refused rather than encoded.
inline constexpr std::uint64_t kMaxImageBytes = 8 * 1024 * 1024;

// Only regular files are read; the text returned is at most `max_bytes` long.
class ReadTool final : public CoreTool {
 public:
  ReadTool(std::filesystem::path cwd, std::uint64_t max_bytes, std::uint64_t max_lines);

  [[nodiscard]] nlohmann::json parameters() const override;
  [[nodiscard]] ToolResult execute(nlohmann::json arguments,
                                   base::CancelToken token) const override;

  [[nodiscard]] std::uint64_t max_bytes() const { return max_bytes_; }
  [[nodiscard]] std::uint64_t max_lines() const { return max_lines_; }

 private:
  std::uint64_t max_bytes_;
  std::uint64_t max_lines_;
};

}  // namespace vorl::core::tools
