// Writing and reading the session header through its field table.
#include "core/session/records/session_header.hpp"

#include "base/json/writer.hpp"
#include "core/session/records/internal/field_io.hpp"

namespace vorl::core::session {

using base::json::Result;

// Hands the whole header to shared field helpers for writing and for reading, from text or from a
// value parsed beforehand.
std::string write_session_header_json(const SessionHeader& header) {
  base::json::Writer writer;
  internal::write_value(writer, header);
  return writer.take();
}

Result<SessionHeader> read_session_header(base::json::Reader& reader) {
  SessionHeader header;
  // A failed read leaves at this point, so a half-filled header does not reach the caller.
  VORL_TRY(internal::read_value(reader, header));
  return header;
}

Result<SessionHeader> parse_session_header_line(std::string_view line) {
  // Wraps the reader form above for a complete line.
  return base::json::parse_text(line, [](base::json::Reader& r) { return read_session_header(r); });
}

Result<SessionHeader> read_session_header_from_content(const base::json::BufferedValue& value) {
  SessionHeader header;
  VORL_TRY(internal::read_value(value, DataOrder::TypeFirst, header));
  return header;
}

}  // namespace vorl::core::session
