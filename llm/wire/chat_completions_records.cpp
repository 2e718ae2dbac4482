// Readers of the chat-completions chunk records: the strict typed parse from
// text and the lenient rebuild from a generic value.
#include "llm/wire/chat_completions_records.hpp"

#include "base/json/record.hpp"
#include "base/json/value.hpp"
#include "llm/wire/field_readers.hpp"
#include "llm/wire/value_record.hpp"

namespace vorl::llm {
namespace {

using base::json::Field;
using base::json::Reader;
using base::json::RecordShape;
using namespace wire;

constexpr auto kDefaulted = base::json::Presence::Defaulted;

constexpr RecordShape<7> kChunkShape{"struct OpenAiStreamResponse",
                                     {{{"id", kDefaulted},
                                       {"object", kDefaulted},
                                       {"created", kDefaulted},
                                       {"model", kDefaulted},
                                       {"system_fingerprint", kDefaulted},
                                       {"choices", kDefaulted},
                                       {"usage", kDefaulted}}}};
constexpr RecordShape<4> kChoiceShape{"struct OpenAiChoice",
                                      {{{"index", kDefaulted},
                                        {"delta", kDefaulted},
                                        {"logprobs", kDefaulted},
                                        {"finish_reason", kDefaulted}}}};
constexpr RecordShape<5> kDeltaShape{"struct OpenAiDelta",
                                     {{{"role", kDefaulted},
                                       {"content", kDefaulted},
                                       {"reasoning_content", kDefaulted},
                                       {"tool_calls", kDefaulted},
                                       {"reasoning", kDefaulted}}}};
constexpr RecordShape<3> kDeltaPartShape{"struct OpenAiDeltaPart",
                                           {{{"type", kDefaulted},
                                             {"text", kDefaulted},
                                             {"thinking", kDefaulted}}}};
constexpr RecordShape<4> kToolCallShape{"struct OpenAiToolCall",
                                        {{{"index", kDefaulted},
                                          {"id", kDefaulted},
                                          {"type", kDefaulted},
                                          {"function", kDefaulted}}}};
constexpr RecordShape<2> kFunctionShape{"struct OpenAiFunctionCall",
                                        {{{"name", kDefaulted}, {"arguments", kDefaulted}}}};
constexpr RecordShape<5> kUsageShape{"struct OpenAiUsage",
                                     {{{"prompt_tokens", kDefaulted},
                                       {"completion_tokens", kDefaulted},
                                       {"prompt_cache_hit_tokens", kDefaulted},
                                       {"prompt_cache_miss_tokens", kDefaulted},
                                       {"prompt_tokens_details", kDefaulted}}}};
constexpr RecordShape<1> kPromptDetailsShape{"prompt_tokens_details",
                                             {{{"cached_tokens", kDefaulted}}}};

// Reads a record with on_field and hands back `out`, or the error.
template <class T, std::size_t N, class OnField>
JsonResult<T> read_fields(Reader& reader, const RecordShape<N>& shape, T& out, OnField&& on_field) {
  auto read = base::json::read_record(reader, shape, on_field);
  if (!read) return std::unexpected(std::move(read).error());
  return std::move(out);
}

template <class T, std::size_t N, class OnField>
JsonResult<T> fields_from(const JsonValue& value, const RecordShape<N>& shape, T& out,
                          OnField&& on_field) {
  auto read = record_from_value(value, shape, on_field);
  if (!read) return std::unexpected(std::move(read).error());
  return std::move(out);
}

// The texts of a list's "text" parts, joined: a thinking part's thinking may
// come in that form.
std::string joined_text_parts(const std::vector<OpenAiDeltaPart>& parts) {
  std::string out;
  for (const OpenAiDeltaPart& part : parts) {
    if (part.type == "text") out += part.text;
  }
  return out;
}

JsonResult<std::vector<OpenAiDeltaPart>> read_content_part_list(Reader& reader) {
  return base::json::read_list<OpenAiDeltaPart>(reader, read_openai_delta_part_json);
}

// A text, null, or a list of text parts.
JsonResult<void> read_thinking_of_part(Reader& reader, std::string& out) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind == base::json::Kind::Null) return reader.read_null();
  if (*kind != base::json::Kind::Array) return read_text(reader, out);
  auto parts = read_content_part_list(reader);
  if (!parts) return std::unexpected(std::move(parts).error());
  out = joined_text_parts(*parts);
  return {};
}

// A text, null, or a list of typed parts.
JsonResult<void> read_content(Reader& reader, OpenAiDelta& out) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  if (*kind != base::json::Kind::Array) return read_optional_text(reader, out.content);
  return read_into(reader, out.content_parts, read_content_part_list);
}

// Null or absent counts as no count.
JsonResult<void> read_cached_tokens(Reader& reader, std::optional<std::uint32_t>& out) {
  auto is_null = reader.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return {};
  auto read = base::json::read_record(reader, kPromptDetailsShape, [&](Reader& r, std::size_t) {
    return read_optional_into(r, out, [](Reader& inner) { return inner.read_u32(); });
  });
  if (!read) return std::unexpected(std::move(read).error());
  return {};
}

// The caller has seen an array.
JsonResult<std::vector<OpenAiDeltaPart>> content_parts_from(const JsonValue& value) {
  std::vector<OpenAiDeltaPart> parts;
  for (const JsonValue& element : value) {
    auto part = openai_delta_part_from_value(element);
    if (!part) return std::unexpected(std::move(part).error());
    parts.push_back(std::move(*part));
  }
  return parts;
}

JsonResult<void> thinking_of_part_from(const JsonValue& value, std::string& out) {
  if (value.is_null()) return {};
  if (!value.is_array()) return text_from(value, out);
  auto parts = content_parts_from(value);
  if (!parts) return std::unexpected(std::move(parts).error());
  out = joined_text_parts(*parts);
  return {};
}

JsonResult<void> content_from(const JsonValue& value, OpenAiDelta& out) {
  if (!value.is_array()) return optional_text_from(value, out.content);
  auto parts = content_parts_from(value);
  if (!parts) return std::unexpected(std::move(parts).error());
  out.content_parts = std::move(*parts);
  return {};
}

JsonResult<void> cached_tokens_from(const JsonValue& value, std::optional<std::uint32_t>& out) {
  if (value.is_null()) return {};
  return record_from_value(value, kPromptDetailsShape, [&](const JsonValue& v, std::size_t) -> JsonResult<void> {
    if (v.is_null()) return {};
    std::uint32_t count = 0;
    if (auto ok = count_from(v, count); !ok) return ok;
    out = count;
    return {};
  });
}

}  // namespace

std::size_t openai_chunk_field_id(std::string_view key) { return kChunkShape.id(key); }
std::size_t openai_delta_field_id(std::string_view key) { return kDeltaShape.id(key); }
std::size_t openai_usage_field_id(std::string_view key) { return kUsageShape.id(key); }

// ---- from text ----

JsonResult<OpenAiStreamResponse> parse_openai_chunk_json(std::string_view text) {
  return base::json::parse_text(text, read_openai_stream_response_json);
}

JsonResult<OpenAiStreamResponse> read_openai_stream_response_json(Reader& reader) {
  OpenAiStreamResponse out;
  return read_fields(reader, kChunkShape, out, [&](Reader& r, std::size_t id) -> JsonResult<void> {
    switch (id) {
      case 0: return read_text(r, out.id);
      case 1: return read_text(r, out.object);
      case 2: return read_count(r, out.created);
      case 3: return read_text(r, out.model);
      case 4: return read_optional_text(r, out.system_fingerprint);
      case 5: return read_into(r, out.choices, read_openai_choice_list);
      default: return read_into(r, out.usage, read_optional_openai_usage);
    }
  });
}

JsonResult<OpenAiChoice> read_openai_choice_json(Reader& reader) {
  OpenAiChoice out;
  return read_fields(reader, kChoiceShape, out, [&](Reader& r, std::size_t id) -> JsonResult<void> {
    switch (id) {
      case 0: return read_count(r, out.index);
      case 1: return read_into(r, out.delta, read_openai_delta_json);
      case 2: return read_optional_value(r, out.logprobs);
      default: return read_optional_text(r, out.finish_reason);
    }
  });
}

JsonResult<OpenAiDelta> read_openai_delta_json(Reader& reader) {
  OpenAiDelta out;
  return read_fields(reader, kDeltaShape, out, [&](Reader& r, std::size_t id) -> JsonResult<void> {
    switch (id) {
      case 0: return read_optional_text(r, out.role);
      case 1: return read_content(r, out);
      case 2: return read_optional_text(r, out.reasoning_content);
      case 3: return read_optional_into(r, out.tool_calls, read_openai_tool_call_list);
      default: return read_optional_text(r, out.reasoning);
    }
  });
}

JsonResult<OpenAiDeltaPart> read_openai_delta_part_json(Reader& reader) {
  OpenAiDeltaPart out;
  return read_fields(reader, kDeltaPartShape, out,
                     [&](Reader& r, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return read_text(r, out.type);
                         case 1: return read_text(r, out.text);
                         default: return read_thinking_of_part(r, out.text);
                       }
                     });
}

JsonResult<OpenAiToolCall> read_openai_tool_call_json(Reader& reader) {
  OpenAiToolCall out;
  return read_fields(reader, kToolCallShape, out,
                     [&](Reader& r, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return read_count(r, out.index);
                         case 1: return read_optional_text(r, out.id);
                         case 2: return read_optional_text(r, out.type);
                         default: return read_into(r, out.function, read_openai_function_call_json);
                       }
                     });
}

JsonResult<OpenAiFunctionCall> read_openai_function_call_json(Reader& reader) {
  OpenAiFunctionCall out;
  return read_fields(reader, kFunctionShape, out,
                     [&](Reader& r, std::size_t id) -> JsonResult<void> {
                       if (id == 0) return read_optional_text(r, out.name);
                       return read_text(r, out.arguments);
                     });
}

JsonResult<OpenAiUsage> read_openai_usage_json(Reader& reader) {
  OpenAiUsage out;
  return read_fields(reader, kUsageShape, out, [&](Reader& r, std::size_t id) -> JsonResult<void> {
    switch (id) {
      case 0: return read_count(r, out.prompt_tokens);
      case 1: return read_count(r, out.completion_tokens);
      case 2: return read_count(r, out.prompt_cache_hit_tokens);
      case 3: return read_count(r, out.prompt_cache_miss_tokens);
      default: return read_cached_tokens(r, out.cached_tokens);
    }
  });
}

JsonResult<std::optional<OpenAiUsage>> read_optional_openai_usage(Reader& reader) {
  std::optional<OpenAiUsage> out;
  auto read = read_optional_into(reader, out, read_openai_usage_json);
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

JsonResult<std::vector<OpenAiChoice>> read_openai_choice_list(Reader& reader) {
  return base::json::read_list<OpenAiChoice>(reader, read_openai_choice_json);
}

JsonResult<std::vector<OpenAiToolCall>> read_openai_tool_call_list(Reader& reader) {
  return base::json::read_list<OpenAiToolCall>(reader, read_openai_tool_call_json);
}

// ---- from a value ----

JsonResult<OpenAiChoice> openai_choice_from_value(const JsonValue& value) {
  OpenAiChoice out;
  return fields_from(value, kChoiceShape, out,
                     [&](const JsonValue& v, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return count_from(v, out.index);
                         case 1: {
                           auto delta = openai_delta_from_value(v);
                           if (!delta) return std::unexpected(std::move(delta).error());
                           out.delta = std::move(*delta);
                           return {};
                         }
                         case 2:
                           if (v.is_null()) {
                             out.logprobs.reset();
                           } else {
                             out.logprobs = v;
                           }
                           return {};
                         default: return optional_text_from(v, out.finish_reason);
                       }
                     });
}

JsonResult<OpenAiDelta> openai_delta_from_value(const JsonValue& value) {
  OpenAiDelta out;
  return fields_from(value, kDeltaShape, out,
                     [&](const JsonValue& v, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return optional_text_from(v, out.role);
                         case 1: return content_from(v, out);
                         case 2: return optional_text_from(v, out.reasoning_content);
                         case 4: return optional_text_from(v, out.reasoning);
                         default: {
                           if (v.is_null()) {
                             out.tool_calls.reset();
                             return {};
                           }
                           auto calls = openai_tool_calls_from_value(v);
                           if (!calls) return std::unexpected(std::move(calls).error());
                           out.tool_calls = std::move(*calls);
                           return {};
                         }
                       }
                     });
}

JsonResult<OpenAiToolCall> openai_tool_call_from_value(const JsonValue& value) {
  OpenAiToolCall out;
  return fields_from(value, kToolCallShape, out,
                     [&](const JsonValue& v, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return count_from(v, out.index);
                         case 1: return optional_text_from(v, out.id);
                         case 2: return optional_text_from(v, out.type);
                         default: {
                           auto function = openai_function_call_from_value(v);
                           if (!function) return std::unexpected(std::move(function).error());
                           out.function = std::move(*function);
                           return {};
                         }
                       }
                     });
}

JsonResult<OpenAiFunctionCall> openai_function_call_from_value(const JsonValue& value) {
  OpenAiFunctionCall out;
  return fields_from(value, kFunctionShape, out,
                     [&](const JsonValue& v, std::size_t id) -> JsonResult<void> {
                       if (id == 0) return optional_text_from(v, out.name);
                       return text_from(v, out.arguments);
                     });
}

JsonResult<OpenAiUsage> openai_usage_from_value(const JsonValue& value) {
  OpenAiUsage out;
  return fields_from(value, kUsageShape, out,
                     [&](const JsonValue& v, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return count_from(v, out.prompt_tokens);
                         case 1: return count_from(v, out.completion_tokens);
                         case 2: return count_from(v, out.prompt_cache_hit_tokens);
                         case 3: return count_from(v, out.prompt_cache_miss_tokens);
                         default: return cached_tokens_from(v, out.cached_tokens);
                       }
                     });
}

JsonResult<OpenAiDeltaPart> openai_delta_part_from_value(const JsonValue& value) {
  OpenAiDeltaPart out;
  return fields_from(value, kDeltaPartShape, out,
                     [&](const JsonValue& v, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return text_from(v, out.type);
                         case 1: return text_from(v, out.text);
                         default: return thinking_of_part_from(v, out.text);
                       }
                     });
}

JsonResult<std::vector<OpenAiToolCall>> openai_tool_calls_from_value(const JsonValue& value) {
  if (!value.is_array()) {
    return std::unexpected(
        base::json::invalid_type(base::json::unexpected_of(value), "a sequence"));
  }
  std::vector<OpenAiToolCall> out;
  for (const JsonValue& element : value) {
    auto call = openai_tool_call_from_value(element);
    if (!call) return std::unexpected(std::move(call).error());
    out.push_back(std::move(*call));
  }
  return out;
}

// ---- the rebuild ----

std::vector<OpenAiChoice> collect_choices_from_values(const std::vector<JsonValue>& values) {
  std::vector<OpenAiChoice> out;
  for (const JsonValue& value : values) {
    if (auto choice = openai_choice_from_value(value)) out.push_back(std::move(*choice));
  }
  return out;
}

OpenAiStreamResponse openai_chunk_from_value(const JsonValue& value) {
  OpenAiStreamResponse out;
  if (!value.is_object()) return out;
  auto member = [&](std::string_view key) -> const JsonValue* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  auto text_or_empty = [&](std::string_view key) {
    const JsonValue* v = member(key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  if (const JsonValue* choices = member("choices"); choices && choices->is_array()) {
    out.choices = collect_choices_from_values(choices->get<std::vector<JsonValue>>());
  }
  out.id = text_or_empty("id");
  out.object = text_or_empty("object");
  out.model = text_or_empty("model");
  if (const JsonValue* created = member("created")) {
    std::uint64_t n = 0;
    if (count_from(*created, n)) out.created = n;
  }
  if (const JsonValue* fp = member("system_fingerprint"); fp && fp->is_string()) {
    out.system_fingerprint = fp->get<std::string>();
  }
  if (const JsonValue* usage = member("usage")) {
    if (auto read = openai_usage_from_value(*usage)) out.usage = *read;
  }
  return out;
}

}  // namespace vorl::llm
