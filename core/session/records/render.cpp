// The rendering grammar: `Name { field: value, … }`, enumeration names,
// quoted escaped texts, None / Some(v), [a, b], numbers in shortest form.
#include "core/session/records/render.hpp"

#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "base/json/error.hpp"
#include "base/json/float_format.hpp"
#include "base/json/value.hpp"
#include "base/rfc3339.hpp"
#include "base/utf8.hpp"

namespace vorl::core::session {
namespace {

// Appends `Name { ` on construction; field() separates fields; done() closes.
class RecordOut {
 public:
  RecordOut(std::string& out, std::string_view name) : out_(out) { out_.append(name).append(" { "); }
  // Writes the separator and label, then hands back the shared output so the caller can append the
  // value. That value must be complete before the next field() or done(), because text is only
  // ever added at the end.
  std::string& field(std::string_view name) {
    if (!first_) out_.append(", ");
    first_ = false;
    return out_.append(name).append(": ");
  }
  void done() { out_.append(" }"); }

 private:
  // A reference, so nested records write into the same string, while each RecordOut keeps its own
  // `first_` and therefore its own commas.
  std::string& out_;
  bool first_ = true;
};

// Adds nothing when the whole value was shown. With 200 of 250 bytes shown it adds "…(+50 bytes)";
// the count is in bytes, not characters.
void append_cut_note(std::string& out, std::size_t shown, std::size_t total) {
  if (shown < total) fmt::format_to(std::back_inserter(out), "…(+{} bytes)", total - shown);
}

// Cuts before quoting, so the limit applies to the original bytes and escapes may make the output
// longer. The note follows the closing quote and cannot be mistaken for part of the text. It
// counts from shown.size(), which stays right if the cut falls below the limit.
void fmt_text(std::string_view text, std::string& out) {
  const std::string_view shown = base::truncate_utf8(text, kRenderedValueLimit);
  base::json::append_debug_quoted(out, shown);
  append_cut_note(out, shown.size(), text.size());
}

// None, or Some(...) around the value's own rendering.
template <class T, class Render>
void fmt_optional(const std::optional<T>& value, std::string& out, Render render) {
  if (!value) {
    out += "None";
    return;
  }
  out += "Some(";
  render(*value, out);
  out += ')';
}

void fmt_optional_text(const std::optional<std::string>& text, std::string& out) {
  fmt_optional(text, out, fmt_text);
}

void fmt_float(double value, std::string& out) {
  // NaN and the infinities are handled here so that append_f64 receives finite numbers only; it
  // renders zero as `0.0` and 1e21 as `1e21`.
  if (std::isnan(value))
    out += "NaN";
  else if (std::isinf(value))
    out += value < 0 ? "-inf" : "inf";
  else
    base::json::append_f64(out, value);
}

// The value is serialised in full and then cut, without added quotes, so a rendering beyond the
// limit is no longer valid JSON. `shown` is a view into `text`, which must live until the append
// is done.
void fmt_json(const llm::JsonValue& value, std::string& out) {
  const std::string text = base::json::to_json_text(value);
  const std::string_view shown = base::truncate_utf8(text, kRenderedValueLimit);
  out.append(shown);
  append_cut_note(out, shown.size(), text.size());
}

void fmt_block_value(const llm::ContentBlock::Text& b, std::string& out) {
  RecordOut r(out, "Text");
  // The field() argument is evaluated before fmt_text runs, so the label is in the output before
  // the value. The other renderers depend on the same order.
  fmt_text(b.text, r.field("text"));
  fmt_optional_text(b.signature, r.field("signature"));
  r.done();
}

void fmt_block_value(const llm::ContentBlock::Thinking& b, std::string& out) {
  RecordOut r(out, "Thinking");
  fmt_text(b.thinking, r.field("thinking"));
  fmt_optional_text(b.signature, r.field("signature"));
  r.done();
}

// Base64 image data is never useful in a log line, only its size.
void fmt_block_value(const llm::ContentBlock::Image& b, std::string& out) {
  RecordOut r(out, "Image");
  // The size is that of the stored text, not of the decoded image.
  fmt::format_to(std::back_inserter(r.field("data")), "<{} bytes>", b.data.size());
  fmt_text(b.mime_type, r.field("mime_type"));
  fmt_optional(b.format, r.field("format"), fmt_image_format);
  r.done();
}

void fmt_block_value(const llm::ContentBlock::ToolCall& b, std::string& out) {
  RecordOut r(out, "ToolCall");
  fmt_text(b.id, r.field("id"));
  fmt_text(b.name, r.field("name"));
  // Arguments are a JSON value, so they appear as JSON, such as `{"path":"/x"}`, and not as a
  // quoted text.
  fmt_json(b.arguments, r.field("arguments"));
  fmt_optional_text(b.thought_signature, r.field("thought_signature"));
  r.done();
}

}  // namespace

void fmt_role(llm::Role role, std::string& out) { out.append(llm::display_name(role)); }

void fmt_thinking_level(llm::ThinkingLevel level, std::string& out) {
  out.append(llm::display_name(level));
}

void fmt_image_format(llm::ImageFormat format, std::string& out) {
  out.append(llm::display_name(format));
}

void fmt_optional_thinking_level(std::optional<llm::ThinkingLevel> level, std::string& out) {
  fmt_optional(level, out, fmt_thinking_level);
}

void fmt_cost(const llm::Cost& cost, std::string& out) {
  RecordOut r(out, "Cost");
  fmt_float(cost.input, r.field("input"));
  fmt_float(cost.output, r.field("output"));
  fmt_float(cost.cache_read, r.field("cache_read"));
  fmt_float(cost.cache_write, r.field("cache_write"));
  fmt_float(cost.total, r.field("total"));
  r.done();
}

// The counters are integers and are printed without a fraction, unlike the amounts inside the
// nested Cost.
void fmt_usage(const llm::Usage& usage, std::string& out) {
  RecordOut r(out, "Usage");
  fmt::format_to(std::back_inserter(r.field("input")), "{}", usage.input);
  fmt::format_to(std::back_inserter(r.field("output")), "{}", usage.output);
  fmt::format_to(std::back_inserter(r.field("cache_read")), "{}", usage.cache_read);
  fmt::format_to(std::back_inserter(r.field("cache_write")), "{}", usage.cache_write);
  fmt::format_to(std::back_inserter(r.field("total_tokens")), "{}", usage.total_tokens);
  fmt_cost(usage.cost, r.field("cost"));
  r.done();
}

void fmt_content_block(const llm::ContentBlock& block, std::string& out) {
  // Overload resolution picks the renderer for the form held. A new form in the variant needs its
  // own fmt_block_value, or this line does not compile.
  std::visit([&](const auto& form) { fmt_block_value(form, out); }, block.value);
}

void fmt_assistant_message(const llm::AssistantMessage& message, std::string& out) {
  RecordOut r(out, "AssistantMessage");
  fmt_role(message.role, r.field("role"));
  // This is `out` itself under another name, so the brackets, the blocks and the later fields all
  // land in one string. The list must be closed before the next field() call.
  std::string& content = r.field("content");
  content += '[';
  for (std::size_t i = 0; i < message.content.size(); ++i) {
    if (i > 0) content += ", ";
    fmt_content_block(message.content[i], content);
  }
  content += ']';
  r.field("api").append(llm::display_name(message.api));
  fmt_text(message.provider, r.field("provider"));
  fmt_text(message.model, r.field("model"));
  fmt_usage(message.usage, r.field("usage"));
  r.field("stop_reason").append(llm::display_name(message.stop_reason));
  fmt_optional_text(message.error_message, r.field("error_message"));
  // Written without quotes, so a text field and a timestamp can be told apart; the epoch reads
  // 1970-01-01T00:00:00+00:00.
  r.field("timestamp").append(base::format_utc_offset_timestamp(message.timestamp));
  r.done();
}

}  // namespace vorl::core::session
