// The start-up file of the terminal's bash: it runs the user's ~/.bashrc, then
// has the shell mark where each command starts and ends, with its status, in
// OSC 133 sequences that carry a random nonce, so output cannot forge them.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.hpp"

namespace vorl::app::terminal {

// Keys that have readline clear the whole input line (bound by the rc file;
// no keyboard sends them).
inline constexpr std::string_view kClearLineKeys = "\x1b[57999~";

// The marks, as the payload after "133;" reads.
enum class MarkKind { Start, End, Continuation };
struct Mark {
  MarkKind kind = MarkKind::End;
  int status = 0;  // End only
};

// A mark of this nonce, or none for any other payload.
[[nodiscard]] std::optional<Mark> parse_mark(std::string_view payload, std::string_view nonce);

// 128 random bits as 32 hex digits.
[[nodiscard]] std::string make_nonce();

// The file's text. `own_path` is removed first thing; `unset_names` (the
// model keys' variables) are unset again after ~/.bashrc, which may export them.
[[nodiscard]] std::string rc_text(std::string_view nonce, std::string_view own_path,
                                  const std::vector<std::string>& unset_names);

// A private temporary file holding rc_text; it removes itself once bash has
// read it, and the returned file removes it at the latest when released.
[[nodiscard]] std::expected<base::TempFile, std::string> write_rc_file(
    std::string_view nonce, const std::vector<std::string>& unset_names);

}  // namespace vorl::app::terminal
