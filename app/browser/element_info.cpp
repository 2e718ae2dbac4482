// The element record's reader, writer and text form.
#include "app/browser/element_info.hpp"

#include "base/json/record.hpp"
#include "base/json/writer.hpp"

namespace vorl::app::browser {
namespace {

namespace json = base::json;
using json::Presence;

// A key's position here is the id that read_element switches on, and the array form takes its
// values in the same order, so this list and that switch must change together. The record's name
// ends up in error texts such as "expected struct ElementInfo with 7 elements".
constexpr json::RecordShape<7> kElementShape{
    "struct ElementInfo",
    {{{"ref", Presence::Required},
      {"tag", Presence::Required},
      {"type", Presence::Optional},
      {"name", Presence::Optional},
      {"value", Presence::Optional},
      {"url", Presence::Optional},
      {"text", Presence::Optional}}}};

json::Result<void> read_optional_text(json::Reader& reader, std::optional<std::string>& out) {
  return json::read_optional(reader, out, [](json::Reader& r, std::string& value) {
    return json::assign(value, r.read_string());
  });
}

json::Result<ElementInfo> read_element(json::Reader& reader) {
  ElementInfo element;
  // The callback gets the field's index in the shape, so "tag" arrives as 1. A failure inside it
  // ends the read, and the half-filled element is dropped.
  auto read = json::read_record(reader, kElementShape, [&](json::Reader& r, std::size_t id) -> json::Result<void> {
    switch (id) {
      case 0: return json::assign(element.ref, r.read_string());
      case 1: return json::assign(element.tag, r.read_string());
      case 2: return read_optional_text(r, element.type);
      case 3: return read_optional_text(r, element.name);
      case 4: return read_optional_text(r, element.value);
      case 5: return read_optional_text(r, element.url);
      // This is id 6, the text. A field added after it would also land here until it gets its own
      // case.
      default: return read_optional_text(r, element.text);
    }
  });
  if (!read) return std::unexpected(std::move(read).error());
  return element;
}

void optional_string(json::Writer& writer, const std::optional<std::string>& value) {
  if (value) {
    writer.string(*value);
  } else {
    writer.null();
  }
}

void piece(std::string& out, std::string_view label, const std::optional<std::string>& value) {
  // Absent and empty look the same to the model: an element whose fields are all "" prints as just
  // `@e1: div`.
  if (!value || value->empty()) return;
  out += ' ';
  out += label;
  out += "=\"";
  // Nothing is escaped, so the name a"b prints as name="a"b". The line is meant to be read, not
  // parsed back.
  out += *value;
  out += '"';
}

}  // namespace

json::Result<std::vector<ElementInfo>> read_element_list(json::Reader& reader) {
  return json::read_list<ElementInfo>(reader, read_element);
}

json::Result<std::vector<ElementInfo>> parse_element_list(std::string_view json_text) {
  return json::parse_text(json_text, read_element_list);
}

std::string write_element_list(const std::vector<ElementInfo>& elements) {
  json::Writer writer;
  writer.begin_array();
  for (const auto& element : elements) {
    writer.begin_object();
    writer.key("ref");
    writer.string(element.ref);
    writer.key("tag");
    writer.string(element.tag);
    writer.key("type");
    optional_string(writer, element.type);
    writer.key("name");
    optional_string(writer, element.name);
    // An empty value is still written as "", since only absence drops the key. The reader takes a
    // missing key and a null alike, so a written list reads back equal.
    if (element.value) {
      writer.key("value");
      writer.string(*element.value);
    }
    if (element.url) {
      writer.key("url");
      writer.string(*element.url);
    }
    writer.key("text");
    optional_string(writer, element.text);
    writer.end_object();
  }
  writer.end_array();
  return writer.take();
}

std::string format_element_list(const std::vector<ElementInfo>& elements) {
  std::string out = "Interactive elements found:\n";
  for (const auto& element : elements) {
    out += '@';
    out += element.ref;
    out += ": ";
    out += element.tag;
    piece(out, "type", element.type);
    piece(out, "name", element.name);
    piece(out, "value", element.value);
    piece(out, "url", element.url);
    // The text goes last and without a label, so it needs its own empty check to avoid a dangling
    // " - ".
    if (element.text && !element.text->empty()) {
      out += " - ";
      out += *element.text;
    }
    out += '\n';
  }
  return out;
}

}  // namespace vorl::app::browser
