// The reply masks: a walk over the JSON with the strict reader that notes
// where each masked value lies, and a plain scan for texts that are not JSON.
#include "app/feishu/reply_mask.hpp"

#include <cstddef>
#include <optional>
#include <vector>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "base/try.hpp"

namespace vorl::app::feishu {

namespace {

namespace json = base::json;

struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Notes the value of every member named `key` below the reader's next value.
json::Result<void> find_values(json::Reader& reader, std::string_view key, std::vector<Span>& out) {
  const json::Kind kind = VORL_TRY(reader.peek());
  if (kind == json::Kind::Array) {
    VORL_TRY(reader.begin_array("a sequence"));
    while (VORL_TRY(reader.next_element())) VORL_TRY(find_values(reader, key, out));
    return reader.end_array();
  }
  if (kind != json::Kind::Object) return reader.skip_value();
  VORL_TRY(reader.begin_object("a map"));
  while (const auto name = VORL_TRY(reader.next_key())) {
    if (*name != key) {
      VORL_TRY(find_values(reader, key, out));
      continue;
    }
    VORL_TRY(reader.peek());  // past the colon: the value starts here
    const std::size_t begin = reader.offset();
    VORL_TRY(reader.skip_value());
    out.push_back({begin, reader.offset()});
  }
  return reader.end_object();
}

json::Result<std::vector<Span>> json_values(std::string_view text, std::string_view key) {
  std::vector<Span> spans;
  json::Reader reader(text);
  VORL_TRY(find_values(reader, key, spans));
  VORL_TRY(reader.finish());
  return spans;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// A quote, possibly escaped as it is inside a JSON string: its length, or 0.
std::size_t quote_at(std::string_view text, std::size_t at) {
  if (text.substr(at, 1) == "\"") return 1;
  if (text.substr(at, 2) == "\\\"") return 2;
  return 0;
}

// Where the value after `key` at `at` lies in a text that is not JSON.
std::optional<Span> plain_value(std::string_view text, std::size_t at) {
  at += quote_at(text, at);
  at = skip_blanks(text, at);
  if (at >= text.size() || (text[at] != ':' && text[at] != '=')) return std::nullopt;
  at = skip_blanks(text, at + 1);
  if (const std::size_t quote = quote_at(text, at); quote != 0) {
    const std::string_view closing = text.substr(at, quote);
    const std::size_t begin = at + quote;
    const std::size_t end = text.find(closing, begin);
    return Span{begin, end == std::string_view::npos ? text.size() : end};
  }
  const std::size_t end = text.find_first_of(",;&}]<>'\" \t\r\n", at);
  return Span{at, end == std::string_view::npos ? text.size() : end};
}

std::vector<Span> plain_values(std::string_view text, std::string_view key) {
  std::vector<Span> spans;
  if (key.empty()) return spans;
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at)) {
    at += key.size();
    if (const auto value = plain_value(text, at)) {
      spans.push_back(*value);
      at = value->end;
    }
  }
  return spans;
}

std::string replace_spans(std::string_view text, const std::vector<Span>& spans,
                          const ValueMask& replace) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (const Span& span : spans) {
    out.append(text.substr(done, span.begin - done));
    out.append(replace(text.substr(span.begin, span.end - span.begin)));
    done = span.end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

std::string placeholder_value(std::string_view) {
  std::string out;
  json::append_json_string(out, kMaskPlaceholder);
  return out;
}

std::string mask_reply(std::string_view text, std::string_view key, const ValueMask& mask) {
  if (auto spans = json_values(text, key)) return replace_spans(text, *spans, mask);
  return replace_spans(text, plain_values(text, key),
                       [](std::string_view) { return std::string(kMaskPlaceholder); });
}

std::string mask_token_reply(std::string_view text) {
  return mask_reply(text, "tenant_access_token");
}

}  // namespace vorl::app::feishu
