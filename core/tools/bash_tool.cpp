// The core "bash" tool.
#include "core/tools/bash_tool.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "core/tools/arguments.hpp"
#include "core/tools/blocked_commands.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/shell_run.hpp"

namespace vorl::core::tools {

using nlohmann::json;

namespace {

// Enough of each stream to give kOutputLimit characters of any width.
constexpr std::size_t kKeepBytes = 64 * 1024;

auto bash_logger() { return base::log::get(kBashLogTarget); }

// Sets `length` even when the answer is false. Callers step by it or check it against the end of
// the text, so it must be assigned before the return.
bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
  const base::DecodedChar c = base::decode_char(text.substr(at));
  length = c.length;
  return c.valid && u_isUWhiteSpace(static_cast<UChar32>(c.code_point));
}

// Works on whole UTF-8 characters, so wide spaces such as U+3000 go as well as ASCII ones. The
// result is a view into `text` and lives no longer than the bytes behind it.
std::string_view trim_unicode_space(std::string_view text) {
  std::size_t length = 0;
  while (!text.empty() && is_white_space_at(text, 0, length)) text.remove_prefix(length);
  // From the end: find the start of the last character each time.
  while (!text.empty()) {
    // Continuation bytes have the form 10xxxxxx; stepping back over them finds the lead byte of
    // the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The decoded character must end exactly where the text ends. With a space followed by a stray
    // 0x80, `start` falls back to the space, but 0 + 1 is not 2, so the loop stops instead of
    // trimming bytes that are not white space.
    if (!is_white_space_at(text, start, length) || start + length != text.size()) break;
    text.remove_suffix(length);
  }
  return text;
}

// Every line loses its line feed and the lines are joined with line feeds:
// the stream's text without one final line feed.
std::string stream_text(const ShellOutput& output) {
  std::string_view bytes = output.bytes;
  // After an overflow the last kept byte is not the end of the stream, so a line feed there
  // belongs to the text and stays.
  if (!output.overflow && bytes.ends_with('\n')) bytes.remove_suffix(1);
  return base::to_valid_utf8(bytes);
}

// Standard output comes first and standard error after it, whatever the order in which they were
// written. The joining line feed is added even when standard output is empty, so "echo err >&2"
// gives "\nerr".
std::string combined_output(const ShellRun& run) {
  std::string output = stream_text(run.out);
  const std::string errors = stream_text(run.err);
  if (!errors.empty()) output.append("\n").append(errors);
  return output;
}

}  // namespace

// The test for length counts bytes but the cut counts characters. With a limit of 10000, 5001
// two-byte characters take 10002 bytes: all of them stay, yet the marker is added.
std::string limit_output(std::string output, std::size_t limit, bool cut) {
  if (output.size() <= limit && !cut) return output;
  std::size_t end = 0;
  for (std::size_t chars = 0; chars < limit && end < output.size(); ++chars) {
    // Each turn moves on by at least one byte, even if decoding reports a length of zero, and
    // `end` stays on a character boundary.
    end += std::max<std::size_t>(1, base::decode_char(std::string_view(output).substr(end)).length);
  }
  output.resize(end);
  return output + "...\n[truncated]";
}

// The cap covers the default as well as the argument: 1000 becomes 600, and so would a default of
// 1000. Zero passes through as a limit of zero seconds.
std::uint64_t effective_timeout_secs(const json& arguments, std::uint64_t default_secs) {
  return std::min(non_negative_integer(arguments, "timeout").value_or(default_secs),
                  kMaxTimeoutSecs);
}

BashTool::BashTool(std::filesystem::path cwd, std::optional<std::string> command_preamble,
                   std::uint64_t default_timeout_secs, bool allow_dangerous)
    : CoreTool("bash", kBashDescription, std::move(cwd)),
      command_preamble_(std::move(command_preamble)),
      default_timeout_secs_(default_timeout_secs),
      allow_dangerous_(allow_dangerous) {}

// The 600 is written out here twice, so a change to kMaxTimeoutSecs has to be repeated in this
// schema.
json BashTool::parameters() const {
  return {{"type", "object"},
          {"properties",
           {{"command",
             {{"type", "string"},
              {"description",
               "The shell command to execute (PowerShell on Windows, bash on Linux/macOS)"}}},
            {"timeout",
             {{"type", "integer"},
              {"description", "Timeout in seconds (max 600)"},
              {"minimum", 1},
              {"maximum", 600}}}}},
          {"required", {"command"}}};
}

ToolResult BashTool::execute(json arguments, base::CancelToken token) const {
  if (!arguments.is_object() || !arguments.contains("command") ||
      !arguments["command"].is_string()) {
    return std::unexpected(ToolFailure("command must be a string"));
  }
  // A view into `arguments`, not a copy; `arguments` must stay unchanged until `script` has been
  // built from it.
  std::string_view command = arguments["command"].get_ref<const std::string&>();
  if (!allow_dangerous_) {
    const auto blocked = blocked_patterns_in(command);
    if (!blocked.empty()) {
      bash_logger()->warn("Refused a command holding {} blocked pattern(s)", blocked.size());
      // A refusal is a normal text result, not a ToolFailure, and returns before a process is
      // started.
      return ToolOutput::text(blocked_command_text(blocked));
    }
  }
  const std::uint64_t timeout_secs = effective_timeout_secs(arguments, default_timeout_secs_);
  // Only a command with the "!!" prefix is trimmed; others reach the shell exactly as sent.
  if (command.starts_with("!!")) command = trim_unicode_space(command.substr(2));
  // The preamble and the command form one script, with a line feed between them, so variables set
  // by the preamble are visible to the command.
  const std::string script =
      command_preamble_ ? fmt::format("{}\n{}", *command_preamble_, command) : std::string(command);
  bash_logger()->debug("Executing command: {} with shell: {}", script, kShellPath);

  auto run = run_shell({.script = script,
                        .cwd = cwd(),
                        .timeout = std::chrono::seconds(timeout_secs),
                        .keep_bytes = kKeepBytes},
                       token);
  // An error here means the run itself failed, for instance on a working folder that does not
  // exist. A command that ran and exited with a non-zero code takes the normal path below.
  if (!run) return std::unexpected(ToolFailure(std::move(run.error())));
  // Cancellation and time-out are settled before the exit code is used, and both drop the output
  // gathered so far.
  if (run->end == ShellRun::End::Cancelled) {
    bash_logger()->info("Command cancelled");
    return std::unexpected(ToolFailure("Command cancelled"));
  }
  if (run->end == ShellRun::End::TimedOut) {
    bash_logger()->info("Command timed out after {} seconds", timeout_secs);
    return std::unexpected(
        ToolFailure(fmt::format("Command timed out after {} seconds", timeout_secs)));
  }
  // Bytes dropped while reading can't be seen in the combined text, so the flag is passed on to
  // make limit_output add its marker whatever the length.
  const bool cut = run->out.overflow || run->err.overflow;
  std::string output = limit_output(combined_output(*run), kOutputLimit, cut);
  bash_logger()->info("Command exited with code {} ({} bytes of stdout, {} of stderr)", run->exit_code,
                 run->out.bytes.size(), run->err.bytes.size());
  return ToolOutput::text(fmt::format("Exit code: {}\n\n{}", run->exit_code, output));
}

}  // namespace vorl::core::tools
