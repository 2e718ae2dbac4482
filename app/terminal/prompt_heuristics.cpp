// The prompt, password and full-screen tables and the rules that read them.
#include "app/terminal/prompt_heuristics.hpp"

#include <fmt/format.h>

#include <vector>

#include "app/terminal/stripper.hpp"
#include "base/unicode_text.hpp"
#include "base/utf8.hpp"

namespace vorl::app::terminal {
namespace {

// Recognises prompts, password requests and full-screen programs by fixed strings, and cuts a
// command's result out of raw console output. The three functions that read output strip terminal
// codes first, while check_interactive_command only trims the command. detect_prompt tries the
// trimmed last line, then the whole untrimmed text; clean_command_output splits the text into
// lines and has a narrower prompt rule of its own. The helpers pass string views around, so the
// stripped string they point into must outlive them. No state is kept between calls.
constexpr std::string_view kPasswordMarkers[] = {
    "password:",      "[sudo] password", "enter password",    "passphrase:",      "enter password for",
    "mysql password", "psql password",   "postgres password", "database password",
};

// Entries must be lower case: they are compared for equality with the lowered first word, so
// "vimdiff" is not taken for "vim".
constexpr std::string_view kInteractivePrograms[] = {
    "vi",   "vim",  "top",  "nvim",  "nano",  "less",   "more",
    "htop", "tmux", "emacs", "watch", "irssi", "screen", "weechat",
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_sql_continuation(std::string_view line) {
  return line == "->" || line == "'>" || line == "\">";
}

// C:\Users\name> and the like.
bool is_drive_prompt(std::string_view line) {
  // The size test comes first because it guards the two index reads; the shortest match is "C:>".
  return line.size() >= 3 && line[0] >= 'A' && line[0] <= 'Z' && line[1] == ':' &&
         line.back() == '>';
}

// The last line, where a final line feed ends it rather than starting another.
std::optional<std::string_view> last_line(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Only one feed is dropped: "a\n$\n" gives "$", but "a\n\n" gives an empty last line.
  if (text.back() == '\n') text.remove_suffix(1);
  const std::size_t feed = text.rfind('\n');
  return feed == std::string_view::npos ? text : text.substr(feed + 1);
}

bool last_line_is_prompt(std::string_view line) {
  // Expects a trimmed line, so "sftp> " arrives as "sftp>". A final ">" alone is not enough, or
  // "<html>" would count as a prompt.
  const std::size_t n = line.size();
  return (n == 2 && is_sql_continuation(line)) || (n >= 3 && line.starts_with("PS ")) ||
         line.starts_with("mysql>") || line.starts_with("mysql >") || line.starts_with("sftp>") ||
         contains(line, "=>") || line == ">" || (n >= 2 && line.ends_with("=#")) ||
         line == ">>>" || (n >= 3 && line.starts_with("...")) || is_drive_prompt(line) ||
         line.ends_with('#') || line.ends_with('$');
}

bool whole_text_is_prompt(std::string_view text) {
  // The endings here include the trailing space, so this needs the untrimmed text: "abc> " matches
  // and "abc>" does not.
  return contains(text, "PS ") || contains(text, "mysql>") || contains(text, "=>") ||
         contains(text, ">>>") ||
         (text.size() >= 2 &&
          (text.ends_with("$ ") || text.ends_with("# ") || text.ends_with("> "))) ||
         (text.size() >= 4 && text.ends_with("... ")) ||
         (contains(text, ":\\") && text.ends_with('>'));
}

// Unlike detect_prompt, a longer line that ends in "#" or "$" stays.
bool is_removable_prompt_line(std::string_view line) {
  const std::size_t n = line.size();
  // A line ending in "$" goes only at one or two bytes: "~$" is removed, while "user@host:~$" is
  // kept as output.
  return (n == 2 && is_sql_continuation(line)) || (n >= 3 && line.starts_with("PS ")) ||
         line.starts_with("mysql>") || line.starts_with("mysql >") || line.starts_with("sftp>") ||
         contains(line, "=>") || line == ">" || line == "#" || line == "$" ||
         (n >= 2 && line.ends_with("=#")) || line == ">>>" ||
         (n == 2 && (line.ends_with('#') || line.ends_with('$'))) || line == "PS" ||
         (n >= 3 && line.starts_with("...")) || is_drive_prompt(line);
}

// The text up to the first Unicode white space.
std::string_view first_word(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const base::DecodedChar c = base::decode_char(text.substr(at));
    // Bytes that do not decode count as part of the word. Stepping by whole characters keeps a
    // byte inside a longer character from being tested alone.
    if (c.valid && base::is_white_space(c.code_point)) break;
    at += c.length;
  }
  return text.substr(0, at);
}

// Returns at least one piece, even for empty text, which clean_command_output relies on when it
// calls front(). "a\n" gives "a" and an empty piece.
std::vector<std::string_view> split_lines_keeping_empty(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) break;
    pieces.push_back(text.substr(start, feed - start));
    start = feed + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

bool detect_prompt(std::string_view output) {
  const std::string stripped = strip_terminal_codes(output);
  if (const auto line = last_line(stripped); line && last_line_is_prompt(base::trim_space(*line))) {
    return true;
  }
  return whole_text_is_prompt(stripped);
}

bool detect_password_prompt(std::string_view output) {
  // Codes are stripped before lowering, since lowering would also change the letters inside them.
  // The markers must therefore be lower case.
  const std::string lowered = base::lower_case(strip_terminal_codes(output));
  for (const std::string_view marker : kPasswordMarkers) {
    if (contains(lowered, marker)) return true;
  }
  return false;
}

std::optional<std::string> check_interactive_command(std::string_view command) {
  const std::string_view trimmed = base::trim_space(command);
  const std::string lowered = base::lower_case(trimmed);
  const std::string_view word = first_word(lowered);
  for (const std::string_view program : kInteractivePrograms) {
    if (word != program) continue;
    // The name is taken from the trimmed original rather than the lowered copy, so the message
    // shows it as typed.
    return fmt::format(
        "Cannot execute interactive command '{}' in agent mode.\n"
        "Interactive commands like vi, nano, emacs, htop require a full terminal.\n"
        "Please edit the file locally and upload, or use a non-interactive alternative.",
        first_word(trimmed));
  }
  return std::nullopt;
}

std::string clean_command_output(std::string_view output, std::string_view command) {
  const std::string stripped = strip_terminal_codes(output);
  std::vector<std::string_view> pieces = split_lines_keeping_empty(stripped);
  const std::string_view echo = base::trim_space(pieces.front());
  // The space after the command keeps a longer word from passing as the echo: for "ls", the line
  // "ls -a" goes and "lsx" stays.
  if (echo == command || (echo.starts_with(command) && echo.substr(command.size()).starts_with(' '))) {
    pieces.erase(pieces.begin());
  }
  while (!pieces.empty() && base::trim_space(pieces.back()).empty()) pieces.pop_back();
  // Runs after the blank lines are gone, so a prompt followed by blank lines is still found. One
  // line at most is removed, and blank lines above it stay.
  if (!pieces.empty() && is_removable_prompt_line(base::trim_space(pieces.back()))) {
    pieces.pop_back();
  }
  std::string cleaned;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Feeds go between pieces only, so a final feed in the result comes from an empty last piece:
    // "r1", "r2" and "" give "r1\nr2\n".
    if (i > 0) cleaned.push_back('\n');
    cleaned.append(pieces[i]);
  }
  return cleaned;
}

}  // namespace vorl::app::terminal
