// CoreError: the error value of the core library. Its display text is what the
// user sees when a core service fails, so the prefixes and kinds are fixed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "base/files.hpp"

namespace vorl::core::config {

enum class CoreErrorKind {
  Io,
  Serialization,
  Configuration,
  Session,
  Tool,
  Extension,
  Skill,
  Agent,
  Network,
  FileWalk,
  Other,
  Message,
};

// Owns what it carries; movable. Display never fails and writes the carried
// text whole.
class CoreError {
 public:
  // An operating-system failure, shown with the file helper's own message.
  static CoreError io(base::FileError error);
  // A failure of the JSON reader or writer, shown with its message.
  static CoreError serialization(std::string message);
  static CoreError configuration(std::string text);
  static CoreError session(std::string text);
  static CoreError tool(std::string text);
  static CoreError extension(std::string text);
  static CoreError skill(std::string text);
  static CoreError agent(std::string text);
  // A failure of the HTTP client, shown with the client's text.
  static CoreError network(std::string text);
  // The directory walker's failures, in its three forms.
  static CoreError file_walk(const std::filesystem::path& path, std::string_view io_text);
  static CoreError file_walk(std::string_view io_text);
  static CoreError file_walk_loop(const std::filesystem::path& entry,
                                  const std::filesystem::path& ancestor);
  // A general error; only `message` is shown, the causes are kept for logs.
  static CoreError other(std::string message, std::vector<std::string> causes = {});
  // A failure that is its own text, shown without a kind's prefix
  // ("Could not find home directory").
  static CoreError message(std::string text);

  [[nodiscard]] CoreErrorKind kind() const { return kind_; }
  // The carried text without the kind's prefix.
  [[nodiscard]] const std::string& detail() const { return detail_; }
  // For Io: the errno value, so callers can tell "not found" apart.
  [[nodiscard]] const std::error_code& io_code() const { return io_code_; }
  [[nodiscard]] const std::vector<std::string>& causes() const { return causes_; }

  // "IO error: ...", "Serialization error: ...", ...
  [[nodiscard]] std::string to_string() const;

 private:
  CoreError(CoreErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

  CoreErrorKind kind_;
  std::string detail_;
  std::error_code io_code_;
  std::vector<std::string> causes_;
};

}  // namespace vorl::core::config

namespace vorl::core {
using config::CoreError;
using config::CoreErrorKind;
}  // namespace vorl::core

template <>
struct fmt::formatter<vorl::core::config::CoreError> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(const vorl::core::config::CoreError& error, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(error.to_string(), ctx);
  }
};
