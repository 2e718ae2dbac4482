// Construction and display of CoreError.
#include "core/config/core_error.hpp"

#include <utility>

namespace vorl::core::config {

// Builds error values through named factories and renders them as text. Each factory fixes the
// kind and stores the detail without the kind's prefix; to_string() adds that prefix only on
// display, so detail() stays usable on its own. Two factories fill one more field after
// construction: this one the error code, other() the causes.
CoreError CoreError::io(base::FileError error) {
  CoreError result(CoreErrorKind::Io, std::move(error.message));
  result.io_code_ = error.code;
  return result;
}

CoreError CoreError::serialization(std::string message) {
  return {CoreErrorKind::Serialization, std::move(message)};
}
CoreError CoreError::configuration(std::string text) {
  return {CoreErrorKind::Configuration, std::move(text)};
}
CoreError CoreError::session(std::string text) { return {CoreErrorKind::Session, std::move(text)}; }
CoreError CoreError::tool(std::string text) { return {CoreErrorKind::Tool, std::move(text)}; }
CoreError CoreError::extension(std::string text) {
  return {CoreErrorKind::Extension, std::move(text)};
}
CoreError CoreError::skill(std::string text) { return {CoreErrorKind::Skill, std::move(text)}; }
CoreError CoreError::agent(std::string text) { return {CoreErrorKind::Agent, std::move(text)}; }
CoreError CoreError::network(std::string text) { return {CoreErrorKind::Network, std::move(text)}; }

// The path is worked into the detail here, so the shown text has two lead-ins: "/p" and "denied"
// give "File walk error: IO error for operation on /p: denied".
CoreError CoreError::file_walk(const std::filesystem::path& path, std::string_view io_text) {
  return {CoreErrorKind::FileWalk,
          fmt::format("IO error for operation on {}: {}", path.string(), io_text)};
}
// For a walk failure with no path to name; the text becomes the detail unchanged.
CoreError CoreError::file_walk(std::string_view io_text) {
  return {CoreErrorKind::FileWalk, std::string(io_text)};
}
// Argument order matters: the entry that closes the loop comes first, then the directory above it
// that it leads back to.
CoreError CoreError::file_walk_loop(const std::filesystem::path& entry,
                                    const std::filesystem::path& ancestor) {
  return {CoreErrorKind::FileWalk, fmt::format("File system loop found: {} points to an ancestor {}",
                                               entry.string(), ancestor.string())};
}

CoreError CoreError::other(std::string message, std::vector<std::string> causes) {
  CoreError result(CoreErrorKind::Other, std::move(message));
  // The causes are reachable only through causes(); to_string() does not read them.
  result.causes_ = std::move(causes);
  return result;
}

CoreError CoreError::message(std::string text) { return {CoreErrorKind::Message, std::move(text)}; }

std::string CoreError::to_string() const {
  std::string_view prefix;
  // There is no default case, so a new kind without its own line here would be shown with no
  // prefix.
  switch (kind_) {
    case CoreErrorKind::Io: prefix = "IO error: "; break;
    case CoreErrorKind::Serialization: prefix = "Serialization error: "; break;
    case CoreErrorKind::Configuration: prefix = "Configuration error: "; break;
    case CoreErrorKind::Session: prefix = "Session error: "; break;
    case CoreErrorKind::Tool: prefix = "Tool error: "; break;
    case CoreErrorKind::Extension: prefix = "Extension error: "; break;
    case CoreErrorKind::Skill: prefix = "Skill error: "; break;
    case CoreErrorKind::Agent: prefix = "Agent error: "; break;
    case CoreErrorKind::Network: prefix = "Network error: "; break;
    case CoreErrorKind::FileWalk: prefix = "File walk error: "; break;
    case CoreErrorKind::Other: prefix = "Other error: "; break;
    // Leaves the prefix empty, so the detail is the whole text.
    case CoreErrorKind::Message: break;
  }
  std::string text(prefix);
  text += detail_;
  return text;
}

}  // namespace vorl::core::config
