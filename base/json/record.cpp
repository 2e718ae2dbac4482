// The record, list and map readers behind record.hpp.
#include "base/json/record.hpp"

#include "base/try.hpp"

namespace vorl::base::json::detail {
namespace {

// Runs the loops behind the header's templates, which hand over their callables as a context
// pointer and a plain function. The record, list and map readers open the container, let the
// callback read the values and close it. When the body fails they still try to close the
// container, then give the error a position if it has none. Field ids are table indexes, so an id
// equal to the table's size means an unlisted key.
std::size_t field_id(std::span<const Field> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == key) return i;
  return fields.size();
}

Result<void> read_members(Reader& reader, std::span<const Field> fields, FieldCallback on_field,
                          FieldMask& seen) {
  while (true) {
    const auto key = VORL_TRY(reader.next_key());
    if (!key) return {};
    const std::size_t id = field_id(fields, *key);
    if (id == fields.size()) {
      // Unlisted keys never reach the mask, so repeating one is not an error.
      VORL_TRY(reader.skip_value());
      continue;
    }
    if (seen[id]) {
      if (!reader.options().repeated_keys) return std::unexpected(duplicate_field(fields[id].name));
      // Located now, while the reader still stands at the repeated key, before its value is read.
      reader.pass_over(reader.locate(duplicate_field(fields[id].name)));
    }
    VORL_TRY(on_field.call(on_field.context, reader, id));
    seen.set(id);
  }
}

Result<void> read_positional(Reader& reader, std::string_view expected,
                             std::span<const Field> fields, FieldCallback on_field,
                             FieldMask& seen) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // For Sample, `[1]` ends at i = 1 and fails because `label` is Optional, not Defaulted;
    // `[1,"x"]` ends at i = 2 and passes.
    if (!VORL_TRY(reader.next_element())) {
      // The array ended: what is left must have defaults.
      for (std::size_t j = i; j < fields.size(); ++j)
        if (fields[j].presence != Presence::Defaulted)
          return std::unexpected(invalid_length(j, with_elements(expected, fields.size())));
      return {};
    }
    VORL_TRY(on_field.call(on_field.context, reader, i));
    seen.set(i);
  }
  // Surplus values are not looked for here; end_array refuses them.
  return {};
}

}  // namespace

Result<FieldMask> read_record(Reader& reader, std::string_view expected,
                              std::span<const Field> fields, FieldCallback on_field) {
  const Container form = VORL_TRY(reader.begin_record(expected));
  FieldMask seen;
  if (form == Container::Array) {
    if (auto body = read_positional(reader, expected, fields, on_field, seen); !body) {
      (void)reader.end_array();  // an error raised here is placed after the closing bracket
      return std::unexpected(reader.locate(std::move(body).error()));
    }
    VORL_TRY(reader.end_array());
    return seen;
  }
  if (auto body = read_members(reader, fields, on_field, seen); !body) {
    (void)reader.end_object();
    return std::unexpected(reader.locate(std::move(body).error()));
  }
  VORL_TRY(reader.end_object());
  // Checked after the closing brace, which is where the error is placed.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!seen[i] && fields[i].presence == Presence::Required)
      return std::unexpected(reader.locate(missing_field(fields[i].name)));
  return seen;
}

Result<void> read_seq(Reader& reader, std::string_view expected, ElementCallback on_element) {
  VORL_TRY(reader.begin_array(expected));
  // The lambda confines VORL_TRY's early return, so a failure still reaches the closing step
  // below.
  auto body = [&]() -> Result<void> {
    while (VORL_TRY(reader.next_element())) VORL_TRY(on_element.call(on_element.context, reader));
    return {};
  }();
  if (!body) {
    (void)reader.end_array();
    return std::unexpected(reader.locate(std::move(body).error()));
  }
  return reader.end_array();
}

Result<void> read_map(Reader& reader, std::string_view expected, void* context,
                      Result<void> (*call)(void*, Reader&, std::string&&)) {
  VORL_TRY(reader.begin_object(expected));
  auto body = [&]() -> Result<void> {
    while (true) {
      const auto key = VORL_TRY(reader.next_key());
      if (!key) return {};
      VORL_TRY(call(context, reader, std::string(*key)));
    }
  }();
  if (!body) {
    (void)reader.end_object();
    return std::unexpected(reader.locate(std::move(body).error()));
  }
  return reader.end_object();
}

// Only Data errors are passed over. The error must be located before the rewind, or it would point
// at the start of the value. The skip then checks the whole value, so malformed JSON further in
// still fails.
Result<bool> read_or_pass_over(Reader& reader, ElementCallback read) {
  const Reader::Mark start = reader.mark();
  auto done = read.call(read.context, reader);
  if (done) return true;
  if (done.error().category() != ErrorCategory::Data) return std::unexpected(std::move(done).error());
  reader.pass_over(reader.locate(std::move(done).error()));
  reader.rewind(start);
  VORL_TRY(reader.skip_value());
  return false;
}

}  // namespace vorl::base::json::detail
