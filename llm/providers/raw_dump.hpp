// The raw copy of a streamed reply kept while its tool calls are finished, so
// that empty arguments can be read back from what the service actually sent.
// Shared by the chat-completions and Messages parsers.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/files.hpp"

namespace vorl::llm::providers {

// The file "vorl_sse_{stream id}.txt" in a private folder (0700, ours alone)
// under the system temporary folder, created exclusively with mode 0600. It
// is removed by remove() or, at the latest, when the owner is destroyed, so a
// stream dropped early leaves nothing behind. Move-only.
class RawDump {
 public:
  // Nothing when the folder or the file cannot be made or written.
  [[nodiscard]] static std::optional<RawDump> write(std::string_view stream_id,
                                                    std::span<const std::string> pieces);
  // The folder the dump files go to.
  [[nodiscard]] static std::filesystem::path folder();

  RawDump(RawDump&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  RawDump& operator=(RawDump&& other) noexcept;
  RawDump(const RawDump&) = delete;
  RawDump& operator=(const RawDump&) = delete;
  ~RawDump() { remove(); }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::expected<std::string, base::FileError> read() const;
  // Deletes the file, ignoring failures; true when there was one to delete.
  bool remove() noexcept;

 private:
  explicit RawDump(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace vorl::llm::providers
