// Readers of the chat-completions chunk records, and a stream's one pass over
// a chunk.
#include "llm/wire/chat_completions_records.hpp"

#include "base/json/record.hpp"
#include "base/try.hpp"
#include "llm/wire/error_words.hpp"
#include "llm/wire/field_readers.hpp"

namespace vorl::llm {
namespace {

using base::json::Field;
using base::json::Reader;
using base::json::RecordShape;
using namespace wire;

// Turns the JSON of a stream chunk into typed records, in a strict and a lenient way. Each shape
// table numbers a record's keys, and the record's reader switches on that number to fill the
// matching member. The strict readers nest from chunk to choice to delta to tool call, and an
// error at any depth comes back up through all of them. The lenient pass,
// read_openai_stream_chunk, walks the top-level keys itself and calls the strict readers for
// single fields and single choices, so a misfit costs only that field or choice.
constexpr auto kDefaulted = base::json::Presence::Defaulted;

// A key's place here is its field number in read_chunk_field and clear_chunk_field, and its place
// in the array form. Moving or inserting a key means changing both switches and kChoicesField with
// it.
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
// The order differs from the members of OpenAiDelta: content_parts has no key of its own, being
// filled from "content", so "refusal" is number 5.
constexpr RecordShape<6> kDeltaShape{"struct OpenAiDelta",
                                     {{{"role", kDefaulted},
                                       {"content", kDefaulted},
                                       {"reasoning_content", kDefaulted},
                                       {"tool_calls", kDefaulted},
                                       {"reasoning", kDefaulted},
                                       {"refusal", kDefaulted}}}};
// "text" and "thinking" both end up in OpenAiDeltaPart::text; the part's type tells them apart
// afterwards.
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
  // on_field writes into the caller's `out` by reference, so `out` may be moved from only once the
  // whole record has been read. On an error the half-filled record is dropped with the caller's
  // local.
  auto read = base::json::read_record(reader, shape, on_field);
  if (!read) return std::unexpected(std::move(read).error());
  return std::move(out);
}

// The texts of a list's "text" parts, joined: a thinking part's thinking may
// come in that form.
std::string joined_text_parts(const std::vector<OpenAiDeltaPart>& parts) {
  std::string out;
  for (const OpenAiDeltaPart& part : parts) {
    // Parts of other types add nothing: "text" parts "ab" and "d" with a "thinking" part between
    // them give "abd". An empty list gives an empty text.
    if (part.type == "text") out += part.text;
  }
  return out;
}

// Recursive: a part's thinking may be a list of parts, which read_thinking_of_part reads through
// this function again. Each level takes a further nested array in the payload, so the reader's
// nesting budget bounds the depth.
JsonResult<std::vector<OpenAiDeltaPart>> read_content_part_list(Reader& reader) {
  return base::json::read_list<OpenAiDeltaPart>(reader, read_openai_delta_part_json);
}

// A text, null, or a list of text parts.
JsonResult<void> read_thinking_of_part(Reader& reader, std::string& out) {
  // Peeking consumes nothing, so whichever reader is chosen below still starts at the value.
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  // Null leaves `out` as it was: a part with text "a" and a null thinking keeps "a".
  if (*kind == base::json::Kind::Null) return reader.read_null();
  if (*kind != base::json::Kind::Array) return read_piece(reader, out);
  auto parts = read_content_part_list(reader);
  if (!parts) return std::unexpected(std::move(parts).error());
  out = joined_text_parts(*parts);
  return {};
}

// A text, null, or a list of typed parts. Either form replaces the other, as
// the key's last value counts.
JsonResult<void> read_content(Reader& reader, OpenAiDelta& out) {
  out.content.reset();
  out.content_parts.reset();
  auto kind = reader.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  // Null takes this branch as well and leaves both forms absent. Only an array goes to the part
  // reader.
  if (*kind != base::json::Kind::Array) return read_optional_piece(reader, out.content);
  return read_into(reader, out.content_parts, read_content_part_list);
}

// Some services open a call with null arguments, as they give a null id or name.
JsonResult<void> read_arguments(Reader& reader, std::string& out) {
  // Cleared first so that, when the key is repeated, a null after a text gives an empty text and
  // not the earlier one.
  out.clear();
  auto is_null = reader.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  // The null has already been consumed here; reading on would take the next token for the
  // arguments.
  if (*is_null) return {};
  return read_piece(reader, out);
}

// Null or absent counts as no count.
JsonResult<void> read_cached_tokens(Reader& reader, std::optional<std::uint32_t>& out) {
  // Reset first, so a repeated key whose last value is null, or an object without cached_tokens,
  // does not keep the earlier count. A reported 0 stays distinct from no count.
  out.reset();
  auto is_null = reader.read_null_if_present();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return {};
  // The shape has a single key, so the field number needs no switch.
  auto read = base::json::read_record(reader, kPromptDetailsShape, [&](Reader& r, std::size_t) {
    return read_optional_into(r, out, [](Reader& inner) { return inner.read_u32(); });
  });
  if (!read) return std::unexpected(std::move(read).error());
  return {};
}

}  // namespace

std::size_t openai_chunk_field_id(std::string_view key) { return kChunkShape.id(key); }
std::size_t openai_delta_field_id(std::string_view key) { return kDeltaShape.id(key); }
std::size_t openai_usage_field_id(std::string_view key) { return kUsageShape.id(key); }

// ---- from text ----

namespace {

// Position of "choices" in kChunkShape, counting from 0.
constexpr std::size_t kChoicesField = 5;

// Shared by the strict reader and the lenient pass. The lenient pass takes "choices" elsewhere, so
// that case serves the strict reader alone.
JsonResult<void> read_chunk_field(Reader& r, std::size_t id, OpenAiStreamResponse& out) {
  switch (id) {
    case 0: return read_text(r, out.id);
    case 1: return read_text(r, out.object);
    case 2: return read_count(r, out.created);
    case 3: return read_text(r, out.model);
    case 4: return read_optional_text(r, out.system_fingerprint);
    case kChoicesField: return read_into(r, out.choices, read_openai_choice_list);
    default: return read_into(r, out.usage, read_optional_openai_usage);
  }
}

// Field `id` as in a chunk that has not given it.
void clear_chunk_field(OpenAiStreamResponse& chunk, std::size_t id) {
  // The numbering must match read_chunk_field: a mismatch would wipe a field already read and
  // leave an old value in the one about to be read.
  switch (id) {
    case 0: chunk.id.clear(); break;
    case 1: chunk.object.clear(); break;
    case 2: chunk.created = 0; break;
    case 3: chunk.model.clear(); break;
    case 4: chunk.system_fingerprint.reset(); break;
    case kChoicesField: chunk.choices.clear(); break;
    default: chunk.usage.reset();
  }
}

// Each choice read whole or passed over.
JsonResult<void> read_choices_passing_over(Reader& reader, OpenAiChunkRead& out) {
  // The count restarts with each "choices" key, in step with the list, which clear_chunk_field has
  // just emptied.
  out.choices_sent = 0;
  auto each = [&](Reader& element) -> JsonResult<void> {
    // Counted before the read, so a dropped choice counts too: three elements of which one does
    // not fit give choices_sent 3 and two stored choices.
    ++out.choices_sent;
    OpenAiChoice choice;
    // The choice is read into a local and stored only if it was read whole, so no half-filled
    // choice reaches the chunk. Malformed JSON still leaves the function through VORL_TRY.
    if (VORL_TRY(base::json::read_or_pass_over(
            element, [&](Reader& r) { return read_into(r, choice, read_openai_choice_json); }))) {
      out.chunk.choices.push_back(std::move(choice));
    }
    return {};
  };
  // The outer pass-over handles a "choices" value that is not a list; the inner one handles single
  // elements.
  VORL_TRY(base::json::read_or_pass_over(reader, [&](Reader& r) { return base::json::read_seq(r, each); }));
  return {};
}

JsonResult<void> read_chunk_members(Reader& reader, OpenAiChunkRead& out) {
  VORL_TRY(reader.begin_object(kChunkShape.expected));
  base::json::FieldMask seen;
  while (const auto key = VORL_TRY(reader.next_key())) {
    const std::size_t id = kChunkShape.id(*key);
    // An id equal to the field count means the key is not in the shape.
    if (id == kChunkShape.fields.size()) {
      // "error" is outside the shape, so it has to be caught here before unknown keys are skipped.
      // A later "error" replaces the words of an earlier one.
      if (*key == "error") {
        out.service_error = VORL_TRY(read_error_words(reader));
      } else {
        // The value must be consumed even though it is unwanted, or the next next_key would not
        // stand at a key.
        VORL_TRY(reader.skip_value());
      }
      continue;
    }
    // A repeated key is noted but does not stop the loop; its new value is read below like a first
    // one.
    if (seen[id]) reader.pass_over(reader.locate(base::json::duplicate_field(kChunkShape.fields[id].name)));
    seen.set(id);
    // The last value given counts; one that does not fit leaves the default.
    clear_chunk_field(out.chunk, id);
    // Going through read_chunk_field would lose the whole list to one bad choice, as the strict
    // list reader fails at the first.
    if (id == kChoicesField) {
      VORL_TRY(read_choices_passing_over(reader, out));
    } else {
      VORL_TRY(base::json::read_or_pass_over(reader, [&](Reader& r) { return read_chunk_field(r, id, out.chunk); }));
    }
  }
  return reader.end_object();
}

JsonResult<void> read_chunk_passing_over(Reader& reader, OpenAiChunkRead& out) {
  // Only an object has keys to tell good fields from bad ones. Any other form goes through the
  // strict reader as a whole, to be kept or passed over in one piece.
  if (VORL_TRY(reader.peek()) == base::json::Kind::Object) return read_chunk_members(reader, out);
  VORL_TRY(base::json::read_or_pass_over(
      reader, [&](Reader& r) { return read_into(r, out.chunk, read_openai_stream_response_json); }));
  return {};
}

}  // namespace

JsonResult<OpenAiChunkRead> read_openai_stream_chunk(std::string_view payload) {
  Reader reader(payload, {.lone_halves = true, .repeated_keys = true});
  OpenAiChunkRead out;
  auto read = read_chunk_passing_over(reader, out);
  // finish checks that only whitespace follows, and runs only after a successful read so that it
  // cannot replace the earlier error.
  if (read) read = reader.finish();
  // A strict read would have stopped at the first misfit, before reaching the text that failed
  // here, so that misfit is the error reported.
  if (!read) return std::unexpected(reader.passed_over() ? *reader.passed_over() : std::move(read).error());
  out.passed_over = reader.passed_over();
  return out;
}

JsonResult<OpenAiStreamResponse> read_openai_stream_response_json(Reader& reader) {
  OpenAiStreamResponse out;
  return read_fields(reader, kChunkShape, out,
                     [&](Reader& r, std::size_t id) { return read_chunk_field(r, id, out); });
}

JsonResult<OpenAiChoice> read_openai_choice_json(Reader& reader) {
  OpenAiChoice out;
  // An error in any field fails the choice, which is what lets the lenient pass drop it whole.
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
      // Takes the whole delta because it sets one of two members, content or content_parts.
      case 1: return read_content(r, out);
      case 2: return read_optional_piece(r, out.reasoning_content);
      // One tool call that does not fit fails the list, the delta and so the choice.
      case 3: return read_optional_into(r, out.tool_calls, read_openai_tool_call_list);
      case 4: return read_optional_piece(r, out.reasoning);
      default: return read_optional_piece(r, out.refusal);
    }
  });
}

JsonResult<OpenAiDeltaPart> read_openai_delta_part_json(Reader& reader) {
  OpenAiDeltaPart out;
  return read_fields(reader, kDeltaPartShape, out,
                     [&](Reader& r, std::size_t id) -> JsonResult<void> {
                       switch (id) {
                         case 0: return read_text(r, out.type);
                         case 1: return read_piece(r, out.text);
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
                         // Later pieces of a call commonly carry only the index and more
                         // arguments, so a missing id or type is normal.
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
                       // Absent arguments leave the empty text that null gives as well.
                       return read_arguments(r, out.arguments);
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
      // The nested details object is flattened to its one count. It is kept apart from
      // prompt_cache_hit_tokens, and neither overwrites the other here.
      default: return read_cached_tokens(r, out.cached_tokens);
    }
  });
}

// Gives the optional read the reader-to-result form that read_into is handed in read_chunk_field.
// Services commonly send a null usage in all chunks but the last.
JsonResult<std::optional<OpenAiUsage>> read_optional_openai_usage(Reader& reader) {
  std::optional<OpenAiUsage> out;
  auto read = read_optional_into(reader, out, read_openai_usage_json);
  if (!read) return std::unexpected(std::move(read).error());
  return out;
}

// Strict, unlike read_choices_passing_over: the first choice that does not fit fails the list.
JsonResult<std::vector<OpenAiChoice>> read_openai_choice_list(Reader& reader) {
  return base::json::read_list<OpenAiChoice>(reader, read_openai_choice_json);
}

JsonResult<std::vector<OpenAiToolCall>> read_openai_tool_call_list(Reader& reader) {
  return base::json::read_list<OpenAiToolCall>(reader, read_openai_tool_call_json);
}

}  // namespace vorl::llm
