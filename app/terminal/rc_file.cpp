// The rc file's text and its marks. ESC and BEL are written as \033 and \007
// for bash to expand, so printing the file prints no mark.
#include "app/terminal/rc_file.hpp"

#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <random>

namespace vorl::app::terminal {
namespace {

// Builds bash's start-up text, writes it to a temporary file, and recognises the marks that text
// makes the shell print. write_rc_file gets the text from rc_text, which quotes the file's path
// and filters the names to unset. parse_mark accepts a payload only when it ends in the nonce it
// is given, so one nonce has to serve both the file and the parsing. The payload shapes C, K and D
// with a status are spelled out in both rc_text and parse_mark and must change together.
std::string single_quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // A single quote cannot stand inside single quotes, so the string is closed, an escaped
      // quote added and the string opened again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

bool is_shell_name(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (const char c : name) {
    const bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Only names a shell can hold reach the file, so a catalogue entry can never
// be read as a command.
std::string unset_line(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) {
    if (is_shell_name(name)) line += " " + name;
  }
  // Each name brings its own leading space, so A and B give "builtin unset -v A B"; with no usable
  // name the whole line is left out.
  return line.empty() ? std::string() : "builtin unset -v" + line + "\n";
}

}  // namespace

std::optional<Mark> parse_mark(std::string_view payload, std::string_view nonce) {
  const std::size_t last = payload.rfind(';');
  if (last == std::string_view::npos || payload.substr(last + 1) != nonce) return std::nullopt;
  const std::string_view head = payload.substr(0, last);
  if (head == "C") return Mark{MarkKind::Start, 0};
  if (head == "K") return Mark{MarkKind::Continuation, 0};
  if (!head.starts_with("D;")) return std::nullopt;
  const std::string_view digits = head.substr(2);
  int status = 0;
  const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  // The status must be a number to its last character and fit an int: 12x, an empty status or an
  // overflow gives no mark.
  if (err != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return Mark{MarkKind::End, status};
}

std::string make_nonce() {
  std::uint64_t bits[2] = {0, 0};
  if (::getrandom(bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits)) {
    std::random_device device;
    for (std::uint64_t& part : bits) part = (std::uint64_t{device()} << 32) ^ device();
  }
  return fmt::format("{:016x}{:016x}", bits[0], bits[1]);
}

std::string rc_text(std::string_view nonce, std::string_view own_path,
                    const std::vector<std::string>& unset_names) {
  // Doubled braces come out single. __vorl_keep_status goes in front of the user's first prompt
  // command because any command run before it would replace $?, and it returns the status so that
  // the user's command still sees it. The end mark is appended after the entries ~/.bashrc left.
  // In PS2 the mark stands between \[ and \] so that readline does not count it in the prompt's
  // width.
  return fmt::format(
      "# Start-up file of the program's terminal; it removes itself once read.\n"
      "builtin command rm -f -- {path}\n"
      "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\n"
      "{unset}"
      "__vorl_status=0\n"
      "__vorl_keep_status() {{ __vorl_status=$?; return \"$__vorl_status\"; }}\n"
      "__vorl_mark_end() {{ builtin printf '\\033]133;D;%s;{nonce}\\007' \"$__vorl_status\"; }}\n"
      "PROMPT_COMMAND[0]=\"__vorl_keep_status${{PROMPT_COMMAND[0]:+; ${{PROMPT_COMMAND[0]}}}}\"\n"
      "PROMPT_COMMAND+=(__vorl_mark_end)\n"
      "PS0='\\033]133;C;{nonce}\\007'\"${{PS0-}}\"\n"
      "PS2='\\[\\033]133;K;{nonce}\\007\\]'\"${{PS2-}}\"\n"
      "builtin bind 'set enable-bracketed-paste on'\n"
      "builtin bind '\"\\e[57999~\": kill-whole-line'\n"
      "builtin bind -m vi-insert '\"\\e[57999~\": kill-whole-line'\n"
      "export PAGER=cat GIT_PAGER=cat\n",
      fmt::arg("path", single_quoted(own_path)), fmt::arg("unset", unset_line(unset_names)),
      fmt::arg("nonce", nonce));
}

std::expected<base::TempFile, std::string> write_rc_file(
    std::string_view nonce, const std::vector<std::string>& unset_names) {
  auto file = base::create_temp_file(std::string_view("vorl-bashrc-"), std::string_view(".sh"));
  if (!file) return std::unexpected(file.error().message);
  const std::string text = rc_text(nonce, file->path().string(), unset_names);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t written = ::write(file->fd(), rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure too, since the loop would otherwise make no
    // progress.
    if (written <= 0) return std::unexpected(fmt::format("Failed to write {}", file->path().string()));
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::move(*file);
}

}  // namespace vorl::app::terminal
