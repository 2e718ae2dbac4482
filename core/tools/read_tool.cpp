// The "read" tool.
#include "core/tools/read_tool.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <optional>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/try.hpp"
#include "base/utf8.hpp"
#include "core/tools/arguments.hpp"
#include "core/tools/base64.hpp"
#include "core/tools/descriptions.hpp"
#include "core/tools/file_access.hpp"
#include "core/tools/path_utils.hpp"

namespace vorl::core::tools {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Turns a path argument into either a Base64 image block or a range of a text file's lines.
// ReadTool::execute checks the arguments, resolves the path and chooses by file extension:
// read_image loads the file whole under a fixed limit, while read_text streams it in chunks
// through a LineRange. The LineRange keeps its line number and collected bytes from chunk to
// chunk, and the result of feed tells read_text when to stop reading.
auto read_logger() { return base::log::get("vorl_ai_core::tools::read"); }

// The comparison is exact, so "PHOTO.PNG" is no image here and is read as text.
std::optional<std::string_view> image_mime_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kTypes{{
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
  }};
  const std::string extension = file.extension().string();
  for (const auto& [ext, mime] : kTypes) {
    if (extension == ext) return mime;
  }
  return std::nullopt;
}

ToolResult read_image(const fs::path& file, std::string_view mime_type,
                      const base::CancelToken& token) {
  struct stat info {};
  const base::UniqueFd fd = VORL_TRY(open_regular_file(AT_FDCWD, file.c_str(), 0, file, info));
  const auto too_large = [&](std::uint64_t size) {
    return std::unexpected(ToolFailure(fmt::format("Image too large: {} ({} bytes, limit {} bytes)",
                                                   file.string(), size, kMaxImageBytes)));
  };
  // Checked before reading, so an oversized file is refused without being loaded.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxImageBytes) return too_large(info.st_size);
  const std::string bytes = VORL_TRY(read_to_end(fd.get(), file, token, kMaxImageBytes));
  if (bytes.size() > kMaxImageBytes) return too_large(bytes.size());  // it grew meanwhile
  read_logger()->info("Read image {} ({} bytes)", file.string(), bytes.size());
  ToolOutput out;
  out.content.emplace_back(
      llm::ContentBlock::Image{base64_encode(bytes), std::string(mime_type), std::nullopt});
  return out;
}

// Collects lines [first, first + count) of a file as it streams past, so a
// large file is never held whole; stops once the range or `max_bytes` is full.
class LineRange {
 public:
  // The end is clamped because first + count could wrap: with first at UINT64_MAX - 1 and a count
  // of 10000 the sum would be 9998, below first.
  LineRange(std::uint64_t first, std::uint64_t count, std::uint64_t max_bytes)
      : first_(first),
        end_(count > UINT64_MAX - first ? UINT64_MAX : first + count),
        max_bytes_(max_bytes) {}

  // False once nothing more is wanted.
  bool feed(std::string_view chunk) {
    // Each pass handles the bytes up to one line feed. A chunk that ends inside a line leaves
    // line_ unchanged, so the next chunk carries on with it: "a\nbc" and then "d\n" give the lines
    // "a" and "bcd".
    while (!chunk.empty() && wanted()) {
      const std::size_t lf = chunk.find('\n');
      take(chunk.substr(0, lf));
      if (lf == std::string_view::npos) break;
      end_line();
      chunk.remove_prefix(lf + 1);
    }
    return wanted();
  }

  [[nodiscard]] std::string text() && {
    // out_ may hold one byte more than the limit. With a limit of 11 and two-byte characters, 12
    // bytes are collected and the cut falls back to 10, so no character is split.
    if (out_.size() > max_bytes_) out_.resize(base::truncate_utf8(out_, max_bytes_).size());
    return std::move(out_);
  }

 private:
  // Equality still counts as wanted: only a byte beyond the limit shows that there is something to
  // cut.
  [[nodiscard]] bool wanted() const { return line_ < end_ && out_.size() <= max_bytes_; }
  [[nodiscard]] bool in_range() const { return line_ >= first_ && line_ < end_; }

  void take(std::string_view bytes) {
    // The separator is written when the next line starts, not when the last one ends, so "a\nb\n"
    // gives "a\nb". An empty line also comes through here with no bytes and so keeps its
    // separator. line_started_ prevents a second one when a chunk splits the line.
    if (!line_started_ && in_range() && line_ > first_) out_.push_back('\n');
    line_started_ = true;
    if (in_range())
      out_.append(
          bytes.substr(0, max_bytes_ + 1 - std::min<std::size_t>(out_.size(), max_bytes_ + 1)));
  }

  void end_line() {
    // Removes a single carriage return, so "a\r\r\n" keeps one. Looking in out_ and not in the
    // chunk also finds one that arrived with the previous chunk.
    if (in_range() && !out_.empty() && out_.back() == '\r') out_.pop_back();
    ++line_;
    line_started_ = false;
  }

  std::uint64_t first_;
  std::uint64_t end_;
  std::uint64_t max_bytes_;
  std::uint64_t line_ = 0;
  bool line_started_ = false;
  std::string out_;
};

ToolResult read_text(const fs::path& file, LineRange range, const base::CancelToken& token) {
  struct stat info {};
  const base::UniqueFd fd = VORL_TRY(open_regular_file(AT_FDCWD, file.c_str(), 0, file, info));
  char buffer[64 * 1024];
  for (bool more = true; more;) {
    // Checked before each chunk, so a long read can be cancelled part way.
    VORL_TRY(check_not_cancelled(token));
    const ssize_t got = read_some(fd.get(), buffer, sizeof buffer);
    if (got < 0) return std::unexpected(file_failure("read", file, errno));
    if (got == 0) break;  // a carriage return at the very end ends no line and stays
    more = range.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  std::string text = std::move(range).text();
  // Only the returned range is checked; invalid bytes in skipped lines before it do not fail the
  // call.
  if (!base::is_valid_utf8(text)) {
    return std::unexpected(
        ToolFailure(fmt::format("Failed to read {}: file is not valid UTF-8", file.string())));
  }
  read_logger()->info("Read {} ({} bytes returned)", file.string(), text.size());
  return ToolOutput::text(std::move(text));
}

}  // namespace

ReadTool::ReadTool(fs::path cwd, std::uint64_t max_bytes, std::uint64_t max_lines)
    : CoreTool("read", kReadDescription, std::move(cwd)),
      max_bytes_(max_bytes),
      max_lines_(max_lines) {}

json ReadTool::parameters() const {
  return {{"type", "object"},
          {"properties",
           {{"path", {{"type", "string"}, {"description", "Absolute or relative path to file"}}},
            {"limit", {{"type", "number"}, {"description", "Max lines to read"}}},
            {"offset", {{"type", "number"}, {"description", "Start line number"}}}}},
          {"required", {"path"}}};
}

ToolResult ReadTool::execute(json arguments, base::CancelToken token) const {
  if (!arguments.is_object() || !arguments.contains("path") || !arguments["path"].is_string()) {
    return std::unexpected(ToolFailure("path must be a string"));
  }
  const std::string& path_text = arguments["path"].get_ref<const std::string&>();
  VORL_TRY(check_path_text("path", path_text));
  const fs::path file = resolve_path(path_text, cwd());
  std::error_code ec;
  // With an error code passed, exists also returns false when the path cannot be examined, so that
  // case gets the same message.
  if (!fs::exists(file, ec))
    return std::unexpected(ToolFailure("File not found: " + file.string()));
  // Images leave here, so `limit`, `offset` and max_bytes_ have no effect on them.
  if (const auto mime = image_mime_type(file)) return read_image(file, *mime, token);

  // `limit` can lower the line count but not raise it: 20000 with a maximum of 10000 gives 10000,
  // and 0 gives an empty text.
  const std::uint64_t count =
      std::min(non_negative_integer(arguments, "limit").value_or(max_lines_), max_lines_);
  const std::uint64_t offset = non_negative_integer(arguments, "offset").value_or(0);
  // Line numbers start at 1 for the caller and at 0 in LineRange; offsets 0 and 1 both mean the
  // first line.
  const std::uint64_t first = offset == 0 ? 0 : offset - 1;
  return read_text(file, LineRange(first, count, max_bytes_), token);
}

}  // namespace vorl::core::tools
