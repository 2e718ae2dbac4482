// Writers of the model records' JSON forms.
#include "llm/records_json.hpp"

#include "base/json/value.hpp"
#include "base/rfc3339.hpp"

namespace vorl::llm {
namespace {

using base::json::Writer;

// Writes model records as JSON by passing one Writer down through nested functions, each adding
// its part in a fixed key order. The message writer calls the block, usage and enum writers, and
// the two functions returning strings wrap this with a Writer of their own. An optional string
// without a value adds neither key nor value, while one that is set but empty is written as "".
void optional_string(Writer& w, std::string_view key, const std::optional<std::string>& value) {
  if (!value) return;
  w.key(key);
  w.string(*value);
}

// Writes only the members of a block; write_content_block_json opens and closes the object around
// it. std::visit needs a call operator for every form, so a new form of block without one does not
// compile.
struct BlockWriter {
  Writer& w;
  void operator()(const ContentBlock::Text& b) const {
    w.key("type");
    w.string("text");
    w.key("text");
    w.string(b.text);
    optional_string(w, "signature", b.signature);
  }
  void operator()(const ContentBlock::Thinking& b) const {
    w.key("type");
    w.string("thinking");
    w.key("thinking");
    w.string(b.thinking);
    optional_string(w, "signature", b.signature);
  }
  void operator()(const ContentBlock::Image& b) const {
    w.key("type");
    w.string("image");
    w.key("data");
    w.string(b.data);
    w.key("mime_type");
    w.string(b.mime_type);
    if (b.format) {
      w.key("format");
      write_image_format_json(w, *b.format);
    }
  }
  void operator()(const ContentBlock::ToolCall& b) const {
    w.key("type");
    w.string("toolCall");
    w.key("id");
    w.string(b.id);
    w.key("name");
    w.string(b.name);
    w.key("arguments");
    // Written as a nested JSON value, not as a string holding JSON, so readers need no second
    // parse.
    base::json::write_value(w, b.arguments);
    optional_string(w, "thought_signature", b.thought_signature);
  }
};

}  // namespace

// The enum writers emit a bare string value, so inside an object the caller must write the key
// first.
void write_api_json(Writer& w, Api value) { w.string(json_text(value)); }
void write_role_json(Writer& w, Role value) { w.string(json_text(value)); }
void write_stop_reason_json(Writer& w, StopReason value) { w.string(json_text(value)); }
void write_image_format_json(Writer& w, ImageFormat value) { w.string(json_text(value)); }

void write_cost_json(Writer& w, const Cost& cost) {
  w.begin_object();
  w.key("input");
  w.float64(cost.input);
  w.key("output");
  w.float64(cost.output);
  w.key("cache_read");
  w.float64(cost.cache_read);
  w.key("cache_write");
  w.float64(cost.cache_write);
  w.key("total");
  // Written as stored: neither this total nor total_tokens in the usage is summed here, so whoever
  // fills the record must keep them consistent.
  w.float64(cost.total);
  w.end_object();
}

void write_usage_json(Writer& w, const Usage& usage) {
  w.begin_object();
  w.key("input");
  w.integer(usage.input);
  w.key("output");
  w.integer(usage.output);
  w.key("cache_read");
  w.integer(usage.cache_read);
  w.key("cache_write");
  w.integer(usage.cache_write);
  w.key("total_tokens");
  w.integer(usage.total_tokens);
  w.key("cost");
  write_cost_json(w, usage.cost);
  w.end_object();
}

void write_content_block_json(Writer& w, const ContentBlock& block) {
  w.begin_object();
  std::visit(BlockWriter{w}, block.value);
  w.end_object();
}

void write_assistant_message_json(Writer& w, const AssistantMessage& m) {
  w.begin_object();
  w.key("role");
  write_role_json(w, m.role);
  w.key("content");
  w.begin_array();
  for (const ContentBlock& block : m.content) write_content_block_json(w, block);
  w.end_array();
  w.key("api");
  write_api_json(w, m.api);
  w.key("provider");
  w.string(m.provider);
  w.key("model");
  w.string(m.model);
  w.key("usage");
  write_usage_json(w, m.usage);
  w.key("stop_reason");
  write_stop_reason_json(w, m.stop_reason);
  // When set, this key stands between stop_reason and timestamp; moving it changes the text that
  // the tests compare.
  optional_string(w, "error_message", m.error_message);
  w.key("timestamp");
  w.string(base::format_utc_timestamp(m.timestamp));
  w.end_object();
}

std::string content_block_to_json(const ContentBlock& block, base::json::Style style) {
  // A new Writer for each call, so the result holds this one record and nothing from an earlier
  // one.
  Writer w(style);
  write_content_block_json(w, block);
  return w.take();
}

std::string assistant_message_to_json(const AssistantMessage& message, base::json::Style style) {
  Writer w(style);
  write_assistant_message_json(w, message);
  return w.take();
}

}  // namespace vorl::llm
