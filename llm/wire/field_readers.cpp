// Field readers of the wire records.
#include "llm/wire/field_readers.hpp"

#include "base/json/value.hpp"

namespace vorl::llm::wire {
namespace {

// Gives the wire records one reader per kind of field by handing a single Reader call to read_into
// or read_optional_into. Those two write the field after the value was read without error, so a
// failed read leaves it as it was. Pieces are first copied into a string of their own.
JsonResult<std::string> owned_piece(Reader& reader) {
  auto piece = reader.read_piece();
  if (!piece) return std::unexpected(std::move(piece).error());
  return std::string(*piece);
}

}  // namespace

JsonResult<void> read_text(Reader& reader, std::string& out) {
  return read_into(reader, out, [](Reader& r) { return r.read_string(); });
}

JsonResult<void> read_optional_text(Reader& reader, std::optional<std::string>& out) {
  return read_optional_into(reader, out, [](Reader& r) { return r.read_string(); });
}

JsonResult<void> read_piece(Reader& reader, std::string& out) { return read_into(reader, out, owned_piece); }

JsonResult<void> read_optional_piece(Reader& reader, std::optional<std::string>& out) {
  return read_optional_into(reader, out, owned_piece);
}

JsonResult<void> read_count(Reader& reader, std::uint32_t& out) {
  return read_into(reader, out, [](Reader& r) { return r.read_u32(); });
}

// The type of the field picks the overload, so changing a count from 32 to 64 bits also changes
// the range it accepts.
JsonResult<void> read_count(Reader& reader, std::uint64_t& out) {
  return read_into(reader, out, [](Reader& r) { return r.read_u64(); });
}

JsonResult<void> read_value(Reader& reader, JsonValue& out) {
  return read_into(reader, out, [](Reader& r) { return base::json::read_json_value(r); });
}

JsonResult<void> read_optional_value(Reader& reader, std::optional<JsonValue>& out) {
  return read_optional_into(reader, out,
                            [](Reader& r) { return base::json::read_json_value(r); });
}

}  // namespace vorl::llm::wire
